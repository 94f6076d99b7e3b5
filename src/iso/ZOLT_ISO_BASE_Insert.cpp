// New records take their place in the standard order of a folder's records (ECMA-119 9.3): a
// new record follows the last record that sorts before it, and the records behind that one move
// back to make room, each whole within a sector (a record that no longer fits in front of its
// sector's end starts the next one). Moving changes only where records lie, never what they
// say: no extent moves, so path tables and dot records stay as they are. A name that sorts
// behind the folder's last record (as names imported in order do) is appended, with no record
// read or moved.
#include <algorithm>
#include <cstring>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoOrder.h"

using namespace zolt;

namespace {

// New records start no later than this offset of a sector (the place a 48-byte record with
// the extension still fits); a shorter one may follow it, but none is put there.
constexpr int kLastRecordStart = kSectorData - DEF_FN_make_DirLen(0);

// Where records of these lengths lie when laid out one behind the other from nAt on.
struct Packing {
    std::vector<int64_t> at;
    int64_t nEnd;
};
Packing Pack(int64_t nAt, int nFirstLen, const std::vector<std::vector<uint8_t>>& tail) {
    Packing p{{}, nAt};
    auto place = [&](int64_t nLen) {
        const int64_t nIn = p.nEnd % kSectorData;
        if (nIn > kLastRecordStart || nIn + nLen > kSectorData) p.nEnd += kSectorData - nIn;
        p.at.push_back(p.nEnd);
        p.nEnd += nLen;
    };
    place(nFirstLen);
    for (const auto& rec : tail) place(int64_t(rec.size()));
    return p;
}

}  // namespace

bool CZOLT_ISO_Base::FindInsertion(const DirEnt& dir, std::string_view name, bool bDir, DirInsertion& out) {
    if (!IndexDir(dir)) return false;
    out = {};
    out.nEnd = m_DirIndex.nAppend;
    out.nInsert = m_DirIndex.nAppend;
    if (m_DirIndex.strLast.empty() || ZOLT_RecordLess(m_DirIndex.strLast, m_DirIndex.bLastDir, name, bDir))
        return true;
    // Behind the last record that sorts before the new one; what follows it moves. Record by
    // record: the records of a file in several extents share one name, so they stay together.
    out.nInsert = m_DirIndex.nFirstEntry;
    std::vector<std::pair<int32_t, int32_t>> moved;  // offset and length
    char id[256];
    DirEnt rec;
    for (int32_t nOffset = m_DirIndex.nDotDot;;) {
        nOffset = GetDirEnt(dir, nOffset, true, &rec, id);
        if (nOffset < 0) return false;
        if (rec.len == 0) break;
        if (ZOLT_RecordLess(std::string_view(id, rec.len_name), rec.IsDir(), name, bDir)) {
            out.nInsert = nOffset + rec.len;
            moved.clear();
        } else {
            moved.emplace_back(nOffset, rec.len);
        }
    }
    for (const auto& [nOffset, nLen] : moved) {
        const uint8_t* pSec = PeekDirSector(dir, uint32_t(nOffset) / kSectorData);
        const int nIn = nOffset % kSectorData;
        if (!pSec || nIn + nLen > kSectorData) {
            SetErrorText(__FILE__, __LINE__, ZT("读目录失败,目录项 ") + std::to_string(nOffset));
            return false;
        }
        out.tail.emplace_back(pSec + nIn, pSec + nIn + nLen);
    }
    return true;
}

int32_t CZOLT_ISO_Base::InsertedSlot(const DirInsertion& ins, int nLen, uint32_t nDirSize) {
    const Packing p = Pack(ins.nInsert, nLen, ins.tail);
    return p.nEnd <= int64_t(nDirSize) ? int32_t(p.at[0]) : -1;
}

std::pair<int32_t, uint32_t> CZOLT_ISO_Base::InsertedSectors(const DirInsertion& ins, int nLen) {
    const Packing p = Pack(ins.nInsert, nLen, ins.tail);
    // Appended: only the new record's sector changes. Else from the first record moved to the
    // last sector that holds a record before or after.
    const int64_t nFirst = (ins.tail.empty() ? p.at[0] : ins.nInsert) / kSectorData;
    const int64_t nLast = (std::max<int64_t>(p.nEnd, ins.nEnd) - 1) / kSectorData;
    return {int32_t(nFirst), uint32_t(nLast - nFirst + 1)};
}

bool CZOLT_ISO_Base::WriteInserted(const DirEnt& dir, const DirInsertion& ins, const std::vector<uint8_t>& rec) {
    const Packing p = Pack(ins.nInsert, int(rec.size()), ins.tail);
    const auto [nFirst, nCount] = InsertedSectors(ins, int(rec.size()));
    std::vector<uint8_t> buf(size_t(nCount) * kSectorData, 0);
    // The sector's records in front of the first one written stay.
    const int64_t nKeep = std::min<int64_t>(ins.tail.empty() ? p.at[0] : ins.nInsert, int64_t(nFirst + 1) * kSectorData) -
                          int64_t(nFirst) * kSectorData;
    if (nKeep > 0) {
        const uint8_t* pSec = PeekDirSector(dir, uint32_t(nFirst));
        if (!pSec) {
            ZOLT_SET_ERROR(46);
            return false;
        }
        std::memcpy(buf.data(), pSec, size_t(nKeep));
    }
    const int64_t nBase = int64_t(nFirst) * kSectorData;
    std::memcpy(buf.data() + (p.at[0] - nBase), rec.data(), rec.size());
    for (size_t i = 0; i < ins.tail.size(); ++i)
        std::memcpy(buf.data() + (p.at[i + 1] - nBase), ins.tail[i].data(), ins.tail[i].size());
    // A sector at a time, as every directory sector is written.
    for (uint32_t i = 0; i < nCount; ++i)
        if (!WriteSector(buf.data() + size_t(i) * kSectorData, int32_t(dir.Lba()) + nFirst + int32_t(i))) {
            ZOLT_SET_ERROR(45);
            return false;
        }
    return true;
}
