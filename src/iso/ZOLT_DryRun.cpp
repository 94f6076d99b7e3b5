// Dry runs: an operation's writes are kept in memory so that it can run its own placement code
// to the end and tell where everything would land, while the image file stays as it was.
#include <algorithm>
#include <cstring>

#include "iso/ZOLT_ISO_Raw.h"

void CZOLT_ISO_Raw::BeginDryRun() {
    m_Dry.clear();
    m_nDrySectors = SectorCountOnFile();
    m_bDryRun = true;
}

void CZOLT_ISO_Raw::EndDryRun() {
    if (!m_bDryRun) return;
    m_bDryRun = false;
    m_Dry.clear();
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
    const int64_t nOnFile = SectorCountOnFile();
    // Records and descriptors are written a sector at a time and read back; file data comes in
    // runs that nothing reads back, so past 32 MiB it is not kept.
    constexpr size_t kKeepSectors = 16384;
    for (uint32_t i = 0; i < nCount; ++i) {
        const uint8_t* p = pData + size_t(i) * zolt::kSectorData;
        const int32_t nAt = nLba + int32_t(i);
        // New sectors behind the file read as zeros anyway: growth by gigabytes costs nothing.
        const bool bZero = std::all_of(p, p + zolt::kSectorData, [](uint8_t b) { return b == 0; });
        if ((bZero && nAt >= nOnFile) || (nCount > 1 && m_Dry.size() >= kKeepSectors))
            m_Dry.erase(nAt);
        else
            m_Dry[nAt].assign(p, p + zolt::kSectorData);
        UpdateCache(nAt, p);
    }
    return true;
}

bool CZOLT_ISO_Raw::DryRead(int32_t nLba, uint8_t* pOut) {
    if (auto it = m_Dry.find(nLba); it != m_Dry.end()) {
        std::memcpy(pOut, it->second.data(), zolt::kSectorData);
        return true;
    }
    if (nLba >= SectorCountOnFile() && nLba < m_nDrySectors) {
        std::memset(pOut, 0, zolt::kSectorData);
        return true;
    }
    return false;  // not written in the dry run: read from the image
}
