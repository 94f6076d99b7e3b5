#pragma once
// Verification of a raw image's stored sectors: sync, header, EDC and parity recomputed for
// each and compared. Sectors are read in runs by one thread and verified on several, and what
// is found is told in sector order, so the report is the same whatever the thread count.
#include <cstdint>
#include <functional>
#include <string>

class CZOLT_ISO_Raw;

namespace zolt {

// What is wrong with one stored raw sector ("sync", "header", "EDC", "reserved bytes",
// "P parity", "Q parity", comma-separated), or "" when it is sound.
std::string RawSectorFaults(const uint8_t* pStored, int32_t nLba, int nMode);

struct SectorFault {
    int32_t nLba;
    std::string strText;  // "bad EDC, P parity" or "cannot be read: REASON"
};

// Verifies sectors 0 to nCount - 1 on nThreads threads (at least one). onFault is called in
// sector order on the calling thread, onProgress with the sectors done so far.
void VerifyRawSectors(CZOLT_ISO_Raw& image, int64_t nCount, unsigned nThreads,
                      const std::function<void(const SectorFault&)>& onFault,
                      const std::function<void(int64_t)>& onProgress);

}  // namespace zolt
