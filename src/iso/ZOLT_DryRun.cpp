// Dry runs: an operation's writes are kept in memory so that it can run its own placement code
// to the end and tell where everything would land, while the image file stays as it was.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "iso/ZOLT_ISO_Raw.h"

void CZOLT_ISO_Raw::BeginDryRun(bool bPlacesOnly) {
    m_bPlacesOnly = bPlacesOnly;
    m_Dry.clear();
    m_DryWrites.clear();
    m_bDryDropped = false;
    m_nDrySectors = m_nDryOnFile = SectorCountOnFile();
    m_nDryFree = kFreeUnknown;
    m_bDryRun = true;
}

void CZOLT_ISO_Raw::EndDryRun() {
    if (!m_bDryRun) return;
    m_bDryRun = false;
    m_Dry.clear();
    m_DryWrites.clear();
    m_bDryDropped = false;
    m_nDrySectors = 0;
    // The layers above put back what they kept from before the dry run.
    DropSectorCache();
}

int64_t CZOLT_ISO_Raw::SectorCountOnFile() {
    if (!m_pStore || m_nSectorSize <= 0 || !m_pIo->IsOpen()) return 0;
    return m_pStore->SectorCount();
}

bool CZOLT_ISO_Raw::DryWrite(const uint8_t* pData, int32_t nLba, uint32_t nCount) {
    if (nLba < 0 || int64_t(nLba) + nCount - 1 > INT32_MAX) return false;
    // The layers above hear of it as of a real write (what they remember of those sectors is stale).
    if (nCount > 0) OnStoredWrite(int64_t(nLba) * m_nSectorSize, nCount * uint32_t(m_nSectorSize));
    if (nCount > 0) m_DryWrites.emplace_back(nLba, nCount);
    const int64_t nOnFile = m_nDryOnFile;
    // Records and descriptors are written a sector at a time and read back; file data comes in
    // runs that nothing reads back, so past 32 MiB it is not kept.
    constexpr size_t kKeepSectors = 16384;
    for (uint32_t i = 0; i < nCount; ++i) {
        const uint8_t* p = pData + size_t(i) * zolt::kSectorData;
        const int32_t nAt = nLba + int32_t(i);
        // New sectors behind the file read as zeros anyway: growth by gigabytes costs nothing.
        const bool bZero = std::all_of(p, p + zolt::kSectorData, [](uint8_t b) { return b == 0; });
        const bool bDrop = nCount > 1 && m_Dry.size() >= kKeepSectors;
        if (bDrop && !(bZero && nAt >= nOnFile)) m_bDryDropped = true;
        if ((bZero && nAt >= nOnFile) || bDrop)
            m_Dry.erase(nAt);
        else
            m_Dry[nAt].assign(p, p + zolt::kSectorData);
        UpdateCache(nAt, p);
    }
    return true;
}

void CZOLT_ISO_Raw::SkipDryWrite(int32_t nLba, uint32_t nCount) {
    if (!PlacesOnly() || nLba < 0 || nCount == 0 || int64_t(nLba) + nCount - 1 > INT32_MAX) return;
    OnStoredWrite(int64_t(nLba) * m_nSectorSize, nCount * uint32_t(m_nSectorSize));
    m_DryWrites.emplace_back(nLba, nCount);
    for (uint32_t i = 0; i < nCount; ++i) m_Dry.erase(nLba + int32_t(i));
    m_Cache.Forget(nLba, nCount);
}

bool CZOLT_ISO_Raw::DryRead(int32_t nLba, uint8_t* pOut) {
    if (auto it = m_Dry.find(nLba); it != m_Dry.end()) {
        std::memcpy(pOut, it->second.data(), zolt::kSectorData);
        return true;
    }
    if (nLba >= m_nDryOnFile && nLba < m_nDrySectors) {
        std::memset(pOut, 0, zolt::kSectorData);
        return true;
    }
    return false;  // not written in the dry run: read from the image
}

std::vector<std::pair<int32_t, uint32_t>> CZOLT_ISO_Raw::DryWrittenRuns(bool bInWriteOrder) const {
    // (first sector, count, the first write that touched the run)
    std::vector<std::tuple<int32_t, uint32_t, size_t>> sorted, merged;
    for (size_t i = 0; i < m_DryWrites.size(); ++i) sorted.emplace_back(m_DryWrites[i].first, m_DryWrites[i].second, i);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [nLba, nCount, nWrite] : sorted) {
        const int64_t nEnd = int64_t(nLba) + nCount;
        if (!merged.empty() && nLba <= int64_t(std::get<0>(merged.back())) + std::get<1>(merged.back())) {
            auto& [nAt, nRun, nFirstWrite] = merged.back();
            nRun = uint32_t(std::max<int64_t>(nEnd - nAt, nRun));
            nFirstWrite = std::min(nFirstWrite, nWrite);
            continue;
        }
        merged.emplace_back(nLba, nCount, nWrite);
    }
    if (bInWriteOrder)
        std::stable_sort(merged.begin(), merged.end(),
                         [](const auto& a, const auto& b) { return std::get<2>(a) < std::get<2>(b); });
    std::vector<std::pair<int32_t, uint32_t>> runs;
    for (const auto& [nLba, nCount, nWrite] : merged) runs.emplace_back(nLba, nCount);
    return runs;
}

bool CZOLT_ISO_Raw::ProtectAhead(const std::vector<std::pair<int32_t, uint32_t>>& runs) {
    if (m_bDryRun || runs.empty()) return true;
    // Sector runs are no file ranges of a compressed image: its store saves what it rewrites.
    if (m_pStore && m_pStore->Compressed()) return true;
    CZOLT_Journal* pJournal = m_nSectorSize <= 0 ? nullptr : Journal();
    if (!pJournal) return false;
    // Sectors behind the image's end hold nothing to save; the journal leaves them out itself.
    for (const auto& [nLba, nCount] : runs)
        if (!pJournal->Protect(int64_t(nLba) * m_nSectorSize, int64_t(nCount) * m_nSectorSize)) {
            m_strTxnError = pJournal->Error();
            return false;
        }
    if (pJournal->Flush()) return true;
    m_strTxnError = pJournal->Error();
    return false;
}

bool CZOLT_ISO_Raw::DryStoredWay(CZOLT_BlockStore::Way& way) {
    auto* pStore = dynamic_cast<CZOLT_BlockStore*>(m_pStore.get());
    if (!m_bDryRun || !pStore) return false;
    // Sectors whose data the dry run did not keep are unknown: their blocks count as not fitting.
    return pStore->Plan(DryWrittenRuns(true), m_nDrySectors,
                        [this](int32_t nLba, uint8_t* p) {
                            if (m_bDryDropped && !m_Dry.count(nLba)) return false;
                            return ReadSector(nLba, p);
                        },
                        way);
}
