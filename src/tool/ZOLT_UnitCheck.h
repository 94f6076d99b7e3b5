#pragma once
// check's sector pass: every unit an image's store keeps codes for (a raw sector, a compressed
// block) read on the calling thread in batches and verified on every core, the results handed
// back one unit at a time in unit order, as a single pass would.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CZOLT_ISO_Interface;

struct UnitResult {
    bool bRead = false;
    std::string strReadError;          // why it could not be read (bRead false)
    std::vector<std::string> faults;   // what is wrong with it; empty when sound
};

struct UnitCheckOptions {
    unsigned nThreads = 0;             // 0: one a core
    uint32_t nBatchUnits = 4096;       // units read before they are verified
    uint64_t nBatchBytes = 16u << 20;  // or fewer, once their stored bytes reach this
};

// Visits every unit of the image's store in order (none when it keeps no codes: a 2048-byte image).
void ZOLT_CheckUnits(CZOLT_ISO_Interface& image, const UnitCheckOptions& opt,
                     const std::function<void(int64_t nUnit, const UnitResult& result)>& visit);
