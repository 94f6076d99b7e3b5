// The name index of the folder written to last, and what a dry run keeps of this layer. Adding thousands of files to one folder would
// otherwise read the whole folder twice for each file (the name lookup and the search for the
// append position).
#include <cstring>

#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoName.h"

using namespace zolt;

std::string CZOLT_ISO_Base::FoldName(std::string_view name) { return ZOLT_FoldName(name); }

bool CZOLT_ISO_Base::IndexDir(const DirEnt& dir) {
    if (m_DirIndex.bValid && m_DirIndex.nLba == dir.Lba() && m_DirIndex.nSize == dir.Size()) return true;
    m_DirIndex.bValid = false;
    DirIndex idx;
    idx.nLba = dir.Lba();
    idx.nSize = dir.Size();
    // Entries start behind ".." (its length is the folder's own).
    idx.nDotDot = DotDotOffset(dir);
    DirEnt dotdot;
    if (idx.nDotDot < 0 || GetDirEnt(dir, idx.nDotDot, false, &dotdot, nullptr) != idx.nDotDot) return false;
    idx.nAppend = idx.nFirstEntry = idx.nDotDot + dotdot.len + (dotdot.len & 1);
    const WalkResult r = WalkDir(dir, [&](const DirRecord& rec) {
        // Which of several records with one folded name a lookup means, the lookup's rule decides.
        const auto [it, bNew] = idx.offsets.try_emplace(FoldName(rec.name), rec.nOffset);
        if (!bNew) it->second = DirIndex::kShared;
        // A file in several extents ends with its last record.
        std::vector<DirEnt> chain;
        const int32_t nLast = rec.pExtents ? GetExtents(dir, rec.nOffset, chain) : rec.nOffset;
        if (nLast < 0) return WalkStep::kStop;
        idx.nAppend = nLast + (rec.pExtents ? chain.back().len : rec.ent.len);
        idx.strLast = std::string(rec.name);
        if (!rec.ent.IsDir()) ++(ZOLT_NameWithoutVersion(rec.name).size() != rec.name.size() ? idx.nVersioned : idx.nPlain);
        idx.bLastDir = rec.ent.IsDir();
        return WalkStep::kContinue;
    });
    if (r != WalkResult::kDone) return false;
    idx.bValid = true;
    m_DirIndex = std::move(idx);
    return true;
}

void CZOLT_ISO_Base::OnStoredWrite(int64_t nPos, uint32_t uSize) {
    if (!m_DirIndex.bValid || m_nSectorSize <= 0 || uSize == 0) return;
    const int64_t nFirst = nPos / m_nSectorSize, nLast = (nPos + uSize - 1) / m_nSectorSize;
    const int64_t nDirFirst = m_DirIndex.nLba, nDirEnd = nDirFirst + m_DirIndex.nSize / kSectorData;
    if (nLast >= nDirFirst && nFirst < nDirEnd) m_DirIndex.bValid = false;
}

void CZOLT_ISO_Base::BeginDryRun(bool bPlacesOnly) {
    m_pDrySaved.reset();
    if (m_pLbaMap) {
        m_pDrySaved = std::make_unique<DrySaved>(DrySaved{*m_pLbaMap, {}, m_nPathTablesMarked});
        std::memcpy(m_pDrySaved->pvd.data(), m_pvd, sizeof(m_pvd));
    }
    CZOLT_ISO_Raw::BeginDryRun(bPlacesOnly);
}

void CZOLT_ISO_Base::EndDryRun() {
    CZOLT_ISO_Raw::EndDryRun();
    m_DirIndex.bValid = false;
    if (!m_pDrySaved) return;
    m_pLbaMap = std::make_unique<CZOLT_LbaMap>(std::move(m_pDrySaved->map));
    std::memcpy(m_pvd, m_pDrySaved->pvd.data(), sizeof(m_pvd));
    m_nPathTablesMarked = m_pDrySaved->nPathTablesMarked;
    m_pDrySaved.reset();
}
