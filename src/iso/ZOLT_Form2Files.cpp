// Files in Mode 2 Form 2 sectors: how they are told, read and refused.
#include <algorithm>
#include <cstring>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoMessages.h"

using namespace zolt;

namespace {

// The attributes of the XA extension of the record at pRec (nRoom bytes of its sector from
// there on), 0 when it carries none. The extension opens the record's system use area.
uint16_t XaAttributes(const uint8_t* pRec, int nRoom) {
    DirEnt rec;
    if (nRoom < int(sizeof rec)) return 0;
    std::memcpy(&rec, pRec, sizeof rec);
    const int nSu = int(sizeof rec) + rec.len_name + (rec.len_name % 2 == 0 ? 1 : 0);
    const int nEnd = std::min<int>(rec.len, nRoom);
    if (nEnd - nSu < int(sizeof kXaExtFile) || std::memcmp(pRec + nSu + xa::kSignature, "XA", 2) != 0) return 0;
    return uint16_t(pRec[nSu + xa::kAttributes] << 8 | pRec[nSu + xa::kAttributes + 1]);
}

}  // namespace

bool CZOLT_ISO_Base::IsForm2File(const DirEnt& dir, int32_t nAt, const DirEnt& ent) {
    if (!HoldsForm2() || ent.IsDir() || nAt < 0) return false;
    const int32_t nIn = nAt % kSectorData;
    if (const uint8_t* pSec = PeekDirSector(dir, uint32_t(nAt / kSectorData)))
        if (XaAttributes(pSec + nIn, kSectorData - nIn) & (xa::kAttrForm2 | xa::kAttrInterleaved)) return true;
    // Image makers that write no XA attributes still mark the sectors.
    return ent.Size() > 0 && ent.Lba() <= uint32_t(INT32_MAX) && IsForm2Sector(int32_t(ent.Lba()));
}

std::string CZOLT_ISO_Base::Form2Refusal(std::string_view name) {
    return std::string(name) +
           ZT(" 存放在 Mode 2 Form 2 扇区(XA 视频或音频),每扇区 2324 字节;写入只能写成每扇区 2048 字节的 "
              "Form 1 扇区,每扇区会丢掉 276 字节,所以不能写入此文件");
}

uint64_t CZOLT_ISO_Base::Form2Size(const std::vector<DirEnt>& extents) {
    uint64_t n = 0;
    for (const DirEnt& e : extents) n += uint64_t(ExtentSectors(e)) * kForm2Bytes;
    return n;
}

bool CZOLT_ISO_Base::ReadForm2Extents(const std::vector<DirEnt>& extents, CZOLT_xFile& out) {
    constexpr uint32_t kChunkSectors = 256;
    const int64_t nHeld = SectorCountOnDisk();
    std::vector<uint8_t> buf;
    for (const DirEnt& e : extents) {
        const uint32_t nSectors = ExtentSectors(e);
        if (nSectors > 0 && int64_t(e.Lba()) + nSectors > nHeld) {
            ZOLT_SET_ERROR(kMsgDataOutsideFile, unsigned(std::max<int64_t>(e.Lba(), nHeld)), unsigned(nHeld));
            return false;
        }
        for (uint32_t i = 0; i < nSectors;) {
            const uint32_t n = std::min(nSectors - i, kChunkSectors);
            buf.resize(size_t(n) * kForm2Bytes);
            const int64_t nFirst = int64_t(e.Lba()) + i;
            if (nFirst + n - 1 > INT32_MAX || !ReadForm2Sectors(int32_t(nFirst), n, buf.data())) {
                ZOLT_SET_ERROR(kMsgReadData);
                return false;
            }
            if (out.Write(buf.data(), uint32_t(buf.size())) != buf.size()) {
                ZOLT_SET_ERROR(kMsgWriteOutput);
                return false;
            }
            i += n;
        }
    }
    return true;
}
