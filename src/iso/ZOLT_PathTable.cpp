// Path tables rebuilt from the directory tree after a folder is made or moved: every folder, in
// the order ECMA-119 asks for (by level, then parent number, then name), in both byte orders,
// with their optional copies. Tables that outgrow their sectors move to free ones.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoOrder.h"

using namespace zolt;

namespace {

struct PtDir {
    std::string strName;
    DirEnt ent;
    uint16_t nParent;
};

// Names compare as if the shorter were padded with blanks.
bool PtNameLess(const PtDir& a, const PtDir& b) { return ZOLT_ComparePadded(a.strName, b.strName) < 0; }

void AppendRecord(std::vector<uint8_t>& out, const PtDir& d, bool bBigEndian) {
    const size_t nAt = out.size();
    out.resize(nAt + size_t(ptrec::Length(int(d.strName.size()))), 0);
    uint8_t* p = out.data() + nAt;
    p[ptrec::kIdLen] = uint8_t(d.strName.size());
    p[ptrec::kExtAttrLen] = 0;
    if (bBigEndian) {
        PutBE32(p + ptrec::kExtent, d.ent.Lba());
        PutBE16(p + ptrec::kParent, d.nParent);
    } else {
        PutLE32(p + ptrec::kExtent, d.ent.Lba());
        PutLE16(p + ptrec::kParent, d.nParent);
    }
    std::memcpy(p + ptrec::kId, d.strName.data(), d.strName.size());
}

uint32_t SectorsOf(size_t nBytes) { return uint32_t((nBytes + kSectorData - 1) / kSectorData); }

}  // namespace

bool CZOLT_ISO_Base::WritePathTables() {
    // Level by level: the folders of each folder, by name, after those of the folders before it.
    std::vector<PtDir> dirs{{std::string(1, '\0'), RootDirEnt(), 1}};
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::vector<PtDir> kids;
        const WalkResult r = WalkDir(dirs[i].ent, [&](const DirRecord& rec) {
            if (rec.ent.IsDir()) kids.push_back({std::string(rec.name), rec.ent, uint16_t(i + 1)});
            return WalkStep::kContinue;
        });
        if (r != WalkResult::kDone) return false;
        if (dirs.size() + kids.size() > 0xFFFF) {
            SetErrorText(__FILE__, __LINE__, ZT("目录超过 65535 个,路径表放不下"));
            return false;
        }
        std::stable_sort(kids.begin(), kids.end(), PtNameLess);
        dirs.insert(dirs.end(), kids.begin(), kids.end());
    }
    std::vector<uint8_t> tables[2];
    for (const PtDir& d : dirs) {
        AppendRecord(tables[0], d, false);
        AppendRecord(tables[1], d, true);
    }
    const uint32_t nSize = uint32_t(tables[0].size());
    const uint32_t nSectors = SectorsOf(nSize);
    std::array<uint32_t, 4> lbas = PathTableLbas();
    if (nSectors > SectorsOf(GetLE32(m_pvd + pvd::kPathTableSize)) && !MovePathTables(lbas, nSectors))
        return false;
    for (size_t i = 0; i < lbas.size(); ++i) {
        if (lbas[i] == 0) continue;
        std::vector<uint8_t>& t = tables[i / 2];
        t.resize(size_t(nSectors) * kSectorData, 0);
        if (!ProtectSectors(int32_t(lbas[i]), nSectors) || !WriteSectors(t.data(), int32_t(lbas[i]), nSectors)) {
            ZOLT_SET_ERROR(45);
            return false;
        }
    }
    uint8_t copy[kSectorData];
    std::memcpy(copy, m_pvd, sizeof(copy));
    PutLE32(copy + pvd::kPathTableSize, nSize);
    PutBE32(copy + pvd::kPathTableSize + 4, nSize);
    PutLE32(copy + pvd::kPathTableL, lbas[0]);
    PutLE32(copy + pvd::kPathTableLCopy, lbas[1]);
    PutBE32(copy + pvd::kPathTableM, lbas[2]);
    PutBE32(copy + pvd::kPathTableMCopy, lbas[3]);
    return WritePvd(copy);
}

// New sectors for each table present; the sectors of tables moved before are given back. The
// image grows by all of them at once when free runs do not hold them.
bool CZOLT_ISO_Base::MovePathTables(std::array<uint32_t, 4>& lbas, uint32_t nSectors) {
    auto freeOld = [&] {
        for (size_t i = 0; i < lbas.size(); ++i)
            if (m_nPathTablesMarked & (1u << i)) (void)m_pLbaMap->LbaFree(lbas[i]);
    };
    auto allocAll = [&](std::array<uint32_t, 4>& out) {
        out = {};
        for (size_t i = 0; i < lbas.size(); ++i) {
            if (lbas[i] == 0) continue;
            const int64_t n = m_pLbaMap->LbaAlloc(nSectors);
            if (n < 0) {
                for (uint32_t got : out)
                    if (got != 0) (void)m_pLbaMap->LbaFree(got);
                return false;
            }
            out[i] = uint32_t(n);
        }
        return true;
    };
    std::array<uint32_t, 4> fresh{};
    freeOld();
    if (!allocAll(fresh)) {
        const int nTables = int(std::count_if(lbas.begin(), lbas.end(), [](uint32_t v) { return v != 0; }));
        // The map grows by free sectors; the old tables stay free in it.
        if (!GrowForWrite(int32_t(nSectors) * nTables, __FILE__, __LINE__)) return false;
        if (!allocAll(fresh)) {
            ZOLT_SET_ERROR(41);
            return false;
        }
    }
    lbas = fresh;
    m_nPathTablesMarked = 0;
    for (size_t i = 0; i < lbas.size(); ++i)
        if (lbas[i] != 0) m_nPathTablesMarked |= uint8_t(1u << i);
    return true;
}
