// What an image holds besides the primary tree: the descriptors behind the primary one (Joliet,
// ISO 9660:1999, El Torito, partitions), the boot catalog's images and Rock Ridge data in the
// records. All of it is read; none of it is written, so a write that would leave any of it
// naming stale sectors is refused (WriteRefusal) and the boot sectors are never handed out.
#include <algorithm>
#include <cstring>
#include <string>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoMessages.h"  // the refusals of WriteRefusal

using namespace zolt;

namespace {

bool IsJoliet(const uint8_t* p) {
    static constexpr const char* kLevels[] = {"%/@", "%/C", "%/E"};
    return std::any_of(std::begin(kLevels), std::end(kLevels),
                       [p](const char* esc) { return std::memcmp(p + vd::kEscapes, esc, 3) == 0; });
}

bool IsElTorito(const uint8_t* p) {
    // The boot system identifier of an El Torito boot record, as the record stores it.
    static constexpr char kId[] = {'E', 'L', ' ', 'T', 'O', 'R', 'I', 'T', 'O', ' ', 'S', 'P',
                                   'E', 'C', 'I', 'F', 'I', 'C', 'A', 'T', 'I', 'O', 'N'};
    return std::memcmp(p + vd::kBootSystemId, kId, sizeof kId) == 0;
}

std::string DescriptorName(const uint8_t* p) {
    switch (p[pvd::kType]) {
    case vd::kBootRecord: return IsElTorito(p) ? "El Torito boot record" : "boot record";
    case vd::kPrimary: return "primary";
    case vd::kSupplementary:
        // ISO 9660:1999 marks its enhanced descriptor with version 2 (and file structure 2).
        if (p[pvd::kVersion] == 2) return "ISO 9660:1999";
        return IsJoliet(p) ? "Joliet" : "supplementary";
    case vd::kPartition: return "partition";
    case vd::kTerminator: return "terminator";
    default: return "type " + std::to_string(int(p[pvd::kType]));
    }
}

// 512-byte sectors of the emulated floppies (El Torito media types 1 to 3).
uint32_t FloppySectors512(uint8_t nMedia) {
    switch (nMedia) {
    case 1: return 2400;
    case 2: return 2880;
    case 3: return 5760;
    default: return 0;
    }
}

}  // namespace

uint32_t CZOLT_ISO_Base::FindPrimaryDescriptor() {
    for (int i = 0; i < vd::kMaxSetLength; ++i) {
        const uint8_t* p = PeekSector(pvd::kPvdLba + i);
        if (!p || std::memcmp(p + pvd::kStdId, "CD001", 5) != 0 || p[pvd::kType] == vd::kTerminator) break;
        if (p[pvd::kType] == vd::kPrimary) return uint32_t(pvd::kPvdLba + i);
    }
    return pvd::kPvdLba;
}

int32_t CZOLT_ISO_Base::ReadDescriptorSet() {
    m_Descriptors.clear();
    m_OtherTrees.clear();
    m_BootSectors.clear();
    for (int i = 0; i <= vd::kMaxSetLength; ++i) {
        const int32_t nLba = pvd::kPvdLba + i;
        if (uint32_t(nLba) == m_nPvdLba) {
            m_Descriptors.push_back({m_nPvdLba, vd::kPrimary, "primary"});
            continue;
        }
        uint8_t p[kSectorData];
        if (!ReadSector(nLba, p)) return -1;
        if (std::memcmp(p + pvd::kStdId, "CD001", 5) != 0) return nLba;
        const uint8_t nType = p[pvd::kType];
        m_Descriptors.push_back({uint32_t(nLba), nType, DescriptorName(p)});
        if (nType == vd::kTerminator) return 0;
        const std::string& strName = m_Descriptors.back().strName;
        if (nType == vd::kBootRecord && IsElTorito(p)) ReadBootCatalog(GetLE32(p + vd::kBootCatalogLba));
        // A second primary, a supplementary or an enhanced descriptor has a root of its own.
        if ((nType == vd::kPrimary || nType == vd::kSupplementary) &&
            std::find(m_OtherTrees.begin(), m_OtherTrees.end(), strName) == m_OtherTrees.end())
            m_OtherTrees.push_back(nType == vd::kPrimary ? "ISO9660 (second primary)" : strName);
        if (nType == vd::kPartition) m_OtherTrees.push_back("partition");
    }
    return pvd::kPvdLba + vd::kMaxSetLength + 1;
}

void CZOLT_ISO_Base::ReadBootCatalog(uint32_t nCatalogLba) {
    if (nCatalogLba > INT32_MAX) return;
    m_BootSectors.push_back({nCatalogLba, 1});
    uint8_t cat[kSectorData];
    if (!ReadSector(int32_t(nCatalogLba), cat) || cat[0] != 1 || cat[boot::kKey55] != 0x55 ||
        cat[boot::kKey55 + 1] != 0xAA)
        return;
    // The default entry, then sections: a header counts the entries that follow it.
    auto addImage = [&](const uint8_t* e) {
        const uint32_t nRba = GetLE32(e + boot::kLoadRba);
        const uint8_t nMedia = e[boot::kMedia] & 0x0F;
        uint64_t n512 = FloppySectors512(nMedia);
        if (n512 == 0) n512 = std::max<uint32_t>(GetLE16(e + boot::kSectorCount), 1);
        if (nRba > 0) m_BootSectors.push_back({nRba, uint32_t((n512 * 512 + kSectorData - 1) / kSectorData)});
    };
    addImage(cat + boot::kEntryLen);
    for (int at = 2 * boot::kEntryLen; at + boot::kEntryLen <= kSectorData;) {
        const uint8_t nHeader = cat[at];
        if (nHeader != 0x90 && nHeader != 0x91) break;
        const int nEntries = GetLE16(cat + at + boot::kSectionEntries);
        at += boot::kEntryLen;
        for (int k = 0; k < nEntries && at + boot::kEntryLen <= kSectorData; ++k, at += boot::kEntryLen)
            if (cat[at] == 0x88 || cat[at] == 0x00) addImage(cat + at);
        if (nHeader == 0x91) break;
    }
}

void CZOLT_ISO_Base::FindRockRidge() {
    const DirEnt root = RootDirEnt();
    const uint8_t* p = PeekDirSector(root, 0);
    if (!p) return;
    DirEnt dot;
    std::memcpy(&dot, p, sizeof(dot));
    const int nSu = int(sizeof(DirEnt)) + dot.len_name + ((dot.len_name & 1) ? 0 : 1);
    // The "SP" entry opens the system use area, or follows the 14-byte XA extension there.
    for (const int nAt : {nSu, nSu + int(sizeof(kXaExtDir))}) {
        const uint8_t* su = p + nAt;
        if (dot.len >= nAt + susp::kSpLen && su[0] == 'S' && su[1] == 'P' && su[susp::kCheck] == 0xBE &&
            su[susp::kCheck + 1] == 0xEF) {
            m_OtherTrees.push_back("Rock Ridge");
            return;
        }
    }
}

void CZOLT_ISO_Base::FindDescriptorCopy() {
    m_nPvdCopyLba = m_nPvdCopyDelta = 0;
    constexpr uint32_t kSession = 32;
    const uint32_t nLba = kSession + m_nPvdLba;
    const uint32_t nTotal = GetLE32(m_pvd + pvd::kVolumeSpaceSize);
    if (nTotal <= nLba) return;
    const uint8_t* p = PeekSector(int32_t(nLba));
    if (!p) return;
    constexpr int kSize = pvd::kVolumeSpaceSize, kSizeEnd = pvd::kVolumeSpaceSize + 8;
    if (std::memcmp(p, m_pvd, kSize) != 0 || std::memcmp(p + kSizeEnd, m_pvd + kSizeEnd, kSectorData - kSizeEnd) != 0)
        return;
    for (const uint32_t nDelta : {kSession, 0u}) {
        if (GetLE32(p + kSize) == nTotal - nDelta && GetBE32(p + kSize + 4) == nTotal - nDelta) {
            m_nPvdCopyLba = nLba;
            m_nPvdCopyDelta = nDelta;
            return;
        }
    }
}

void CZOLT_ISO_Base::MarkFreeParts(uint32_t nStart, uint32_t nCount) {
    const uint64_t nEnd = std::min<uint64_t>(uint64_t(nStart) + nCount, uint64_t(m_pLbaMap->nTotal()));
    for (const LbaBlock& b : m_pLbaMap->Blocks()) {
        const uint64_t s = std::max<uint64_t>(b.nStart, nStart), e = std::min<uint64_t>(uint64_t(b.nStart) + b.nCount, nEnd);
        if (!b.bUsed && s < e) (void)m_pLbaMap->LbaMark(int64_t(s), uint32_t(e - s));
    }
}

std::string CZOLT_ISO_Base::WriteRefusal() const {
    if (Store() && Store()->Kind() == StoreKind::kDax)
        return ZT("此映像是压缩映像(") + Store()->Name() + ZT("),不能直接写入;请先用 convert 转换为ISO,写入后再转换回去");
    if (Store() && !Store()->Damage().empty())
        return ZT("压缩映像(") + Store()->Name() + ZT(")的块索引有误,写入会扩大或掩盖损坏,所以不能写入此映像:") +
               Store()->Damage();
    if (!m_strOtherFs.empty()) return OtherFsRefusal();
    if (m_nMissingSectors > 0)
        return ZT("ISO文件比它的卷短 ") + std::to_string(m_nMissingSectors) +
               ZT(" 个扇区(文件不完整),写入会用零填补缺少的部分并掩盖损坏,所以不能写入此ISO");
    if (!m_OtherTrees.empty()) {
        std::string strTrees;
        for (const std::string& s : m_OtherTrees) strTrees += (strTrees.empty() ? "" : ", ") + s;
        return FormatMsg(kMsgOtherTree, strTrees.c_str(), strTrees.c_str());
    }
    if (!m_Overlaps.empty()) {
        const StructureOverlap& o = m_Overlaps.front();
        return ZT("文件 ") + o.strFile + ZT(" 与") + o.strWhatZh + ZT("重叠(扇区 ") + std::to_string(o.nLba) +
               ZT("),写入这个文件会破坏") + o.strWhatZh + ZT(",改写") + o.strWhatZh + ZT("会改变这个文件,所以不能写入此ISO");
    }
    if (!m_strPastVolume.empty()) return FormatMsg(kMsgPastVolume, m_strPastVolume.c_str());
    return m_strNotUmd;
}
