// Folders that run out of room for a new record grow: in place when the sectors behind them are
// free, else moved whole to the first free run (the image grows when there is none). Every record
// that names a folder (its record in its parent, its own ".", the ".." of its sub-folders, the
// root's record in the volume descriptor) carries its first sector and size, so all of them are
// rewritten. Files never move. All of it happens inside the write's transaction.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"

using namespace zolt;

namespace {

// The extent fields of a record (first sector and size, both byte orders) are one run of bytes.
constexpr size_t kExtentFields = offsetof(DirEnt, date) - offsetof(DirEnt, lba_le);
static_assert(kExtentFields == 16);

void CopyExtent(uint8_t* pRecord, const DirEnt& from) {
    std::memcpy(pRecord + offsetof(DirEnt, lba_le), from.lba_le, kExtentFields);
}

// A moved folder takes room to spare, so a folder that keeps filling moves a few times rather
// than once every sector: its size doubles, by at most 64 sectors at a time.
uint32_t MovedSize(uint32_t nOld) { return nOld + std::clamp<uint32_t>(nOld, 1, 64); }

}  // namespace

bool CZOLT_ISO_Base::GrowDir(DirEnt& dir, bool& bMoved) {
    const uint32_t L = dir.Lba(), O = dir.Size() / kSectorData;
    if (int64_t(MovedSize(O)) * kSectorData > INT32_MAX) {
        ZOLT_SET_ERROR(44);
        return false;
    }
    // From here the folder's old sectors are free in the map, so a new extent may take them.
    if (!m_pLbaMap->LbaFree(L)) {
        ZOLT_SET_ERROR(38);
        return false;
    }
    uint32_t N = O + 1;
    int64_t nStart = L;
    if (!m_pLbaMap->LbaMark(L, N)) {
        N = MovedSize(O);
        nStart = m_pLbaMap->LbaAlloc(N);
        if (nStart < 0) {
            // A folder at the end of the volume grows in place once the image has grown.
            const bool bAtEnd = int64_t(L) + O == m_pLbaMap->nTotal();
            if (!GrowForWrite(int32_t(bAtEnd ? 1 : N - m_pLbaMap->FreeAtEnd()), __FILE__, __LINE__)) return false;
            if (bAtEnd) {
                N = O + 1;
                nStart = m_pLbaMap->LbaMark(L, N) ? int64_t(L) : -1;
            } else {
                nStart = m_pLbaMap->LbaAlloc(N);
            }
            if (nStart < 0) {
                ZOLT_SET_ERROR(41);
                return false;
            }
        }
    }
    // The old records are read whole first: a new extent may overlap the old one.
    std::vector<uint8_t> buf(size_t(N) * kSectorData, 0);
    if (!ReadSectors(int32_t(L), O, buf.data())) {
        SetErrorText(__FILE__, __LINE__, ZT("读ISO失败,扇区 ") + std::to_string(L));
        return false;
    }
    DirEnt grown = dir;
    grown.SetLba(uint32_t(nStart));
    grown.SetSize(N * kSectorData);
    CopyExtent(buf.data(), grown);  // its own "."
    const bool bRoot = L == RootDirEnt().Lba();
    const int nDotDot = buf[0] + (buf[0] & 1);  // behind ".", whose length is the folder's own
    if (bRoot) CopyExtent(buf.data() + nDotDot, grown);  // the root is its own parent
    if (!ProtectSectors(int32_t(nStart), N) || !WriteSectors(buf.data(), int32_t(nStart), N)) {
        ZOLT_SET_ERROR(45);
        return false;
    }
    DirEnt parent;
    std::memcpy(&parent, buf.data() + nDotDot, sizeof(parent));
    if (!RepointDir(bRoot ? dir : parent, dir, grown)) return false;
    bMoved = nStart != L;
    m_WriteLog.push_back({WriteEvent::Kind::kFolderGrowth, {}, false, L, O * kSectorData, uint32_t(nStart),
                          N * kSectorData});
    dir = grown;
    return true;
}

// Rewrites the records outside the folder itself that name it: its record in its parent (the
// volume descriptor's for the root) and the ".." record of each sub-folder.
bool CZOLT_ISO_Base::RepointDir(const DirEnt& parent, const DirEnt& oldDir, const DirEnt& newDir) {
    if (oldDir.Lba() == RootDirEnt().Lba()) {
        uint8_t copy[kSectorData];
        std::memcpy(copy, m_pvd, sizeof(copy));
        CopyExtent(copy + pvd::kRootRecord, newDir);
        if (!WritePvd(copy)) return false;
    } else {
        int32_t nAt = -1;
        const WalkResult r = WalkDir(parent, [&](const DirRecord& rec) {
            if (!rec.ent.IsDir() || rec.ent.Lba() != oldDir.Lba()) return WalkStep::kContinue;
            nAt = rec.nOffset;
            return WalkStep::kStop;
        });
        if (r == WalkResult::kFailed) return false;
        if (nAt < 0) {
            SetErrorText(__FILE__, __LINE__, ZT("上级目录里找不到此目录的记录"));
            return false;
        }
        if (!PatchExtentAt(int32_t(parent.Lba() + nAt / kSectorData), nAt % kSectorData, newDir)) return false;
    }
    bool bOk = true;
    const WalkResult r = WalkDir(newDir, [&](const DirRecord& rec) {
        if (!rec.ent.IsDir()) return WalkStep::kContinue;
        const int32_t nDotDot = DotDotOffset(rec.ent);
        bOk = nDotDot >= 0 && PatchExtentAt(int32_t(rec.ent.Lba()), nDotDot, newDir);
        return bOk ? WalkStep::kContinue : WalkStep::kStop;
    });
    return r == WalkResult::kDone && bOk;
}

bool CZOLT_ISO_Base::PatchExtentAt(int32_t nLba, int32_t nAt, const DirEnt& target) {
    uint8_t sec[kSectorData];
    if (!ReadSector(nLba, sec)) {
        SetErrorText(__FILE__, __LINE__, ZT("读ISO失败,扇区 ") + std::to_string(nLba));
        return false;
    }
    CopyExtent(sec + nAt, target);
    if (!WriteSector(sec, nLba)) {
        ZOLT_SET_ERROR(45);
        return false;
    }
    return true;
}

bool CZOLT_ISO_Base::WritePvd(const uint8_t* pNew) {
    bool bOk = WriteSector(pNew, int32_t(m_nPvdLba));
    if (bOk && m_nPvdCopyLba != 0) {
        uint8_t copy[kSectorData];
        std::memcpy(copy, pNew, sizeof(copy));
        const uint32_t nSize = GetLE32(pNew + pvd::kVolumeSpaceSize) - m_nPvdCopyDelta;
        PutLE32(copy + pvd::kVolumeSpaceSize, nSize);
        PutBE32(copy + pvd::kVolumeSpaceSize + 4, nSize);
        bOk = WriteSector(copy, int32_t(m_nPvdCopyLba));
    }
    if (!bOk) {
        ZOLT_SET_ERROR(45);
        return false;
    }
    std::memcpy(m_pvd, pNew, sizeof(m_pvd));
    return true;
}
