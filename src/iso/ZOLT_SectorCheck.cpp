#include "iso/ZOLT_SectorCheck.h"

#include <cstring>
#include <thread>
#include <vector>

#include "iso/ZOLT_ISO_Raw.h"
#include "iso/ZOLT_IsoLayout.h"
#include "iso/ZOLT_SectorCodes.h"

namespace zolt {

std::string RawSectorFaults(const uint8_t* pStored, int32_t nLba, int nMode) {
    std::vector<const char*> faults;
    if (std::memcmp(pStored + rawsec::kSync, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) != 0)
        faults.push_back("sync");
    uint8_t header[4];
    MakeMsfHeader(header, nLba, nMode);
    if (std::memcmp(pStored + rawsec::kHeader, header, 4) != 0) faults.push_back("header");

    uint8_t copy[kRawSectorSize];
    std::memcpy(copy, pStored, sizeof copy);
    // Mode 2 Form 2 sectors carry an optional EDC over subheader and data, and no parity.
    const bool bForm2 = nMode == 2 && (pStored[rawsec::kMode2SubHeader + 2] & 0x20) != 0;
    if (bForm2) {
        const uint32_t uEdc = ComputeEdc(copy + rawsec::kMode2SubHeader, kRawSectorSize - 4 - rawsec::kMode2SubHeader);
        const uint32_t uStoredEdc = GetLE32(pStored + kRawSectorSize - 4);
        if (uStoredEdc != 0 && uEdc != uStoredEdc) faults.push_back("EDC");
    } else {
        const int nEdcAt = nMode == 1 ? rawsec::kMode1Edc : rawsec::kMode2Edc;
        const int nEdcFrom = nMode == 1 ? 0 : rawsec::kMode2SubHeader;
        if (ComputeEdc(copy + nEdcFrom, uint32_t(nEdcAt - nEdcFrom)) != GetLE32(pStored + nEdcAt))
            faults.push_back("EDC");
        static const uint8_t kZero[8] = {};
        if (nMode == 1 && std::memcmp(pStored + rawsec::kMode1Edc + 4, kZero, sizeof kZero) != 0)
            faults.push_back("reserved bytes");
        // Mode 2 parity is computed as if the header were zero; Mode 1 covers the stored header.
        if (nMode == 2) std::memset(copy + rawsec::kHeader, 0, 4);
        ComputeEccPQ(copy);
        constexpr size_t kPSize = rawsec::kQParity - rawsec::kPParity;
        constexpr size_t kQSize = kRawSectorSize - rawsec::kQParity;
        if (std::memcmp(copy + rawsec::kPParity, pStored + rawsec::kPParity, kPSize) != 0) faults.push_back("P parity");
        if (std::memcmp(copy + rawsec::kQParity, pStored + rawsec::kQParity, kQSize) != 0) faults.push_back("Q parity");
    }
    std::string strText;
    for (const char* pFault : faults) strText += (strText.empty() ? "" : ", ") + std::string(pFault);
    return strText;
}

namespace {

constexpr int64_t kRunSectors = 256;  // one thread's share of a batch: about 600 KB

// One run of sectors: read, then verified on a thread of its own.
struct Run {
    int64_t nFirst = 0;
    int64_t nCount = 0;
    std::vector<uint8_t> data;
    std::vector<bool> readable;
    std::vector<SectorFault> faults;
};

void ReadRun(CZOLT_ISO_Raw& image, Run& run) {
    run.data.resize(size_t(run.nCount) * kRawSectorSize);
    run.readable.assign(size_t(run.nCount), true);
    run.faults.clear();
    if (image.ReadRawSectors(int32_t(run.nFirst), uint32_t(run.nCount), run.data.data())) return;
    // A run that does not read whole is read sector by sector, to name the sectors that fail.
    for (int64_t i = 0; i < run.nCount; ++i)
        if (!image.ReadRawSector(int32_t(run.nFirst + i), run.data.data() + size_t(i) * kRawSectorSize)) {
            run.readable[size_t(i)] = false;
            run.faults.push_back({int32_t(run.nFirst + i), "cannot be read: " + image.m_strLastError});
        }
}

void VerifyRun(Run& run, int nMode) {
    std::vector<SectorFault> found;
    size_t nUnreadable = 0;
    for (int64_t i = 0; i < run.nCount; ++i) {
        const int32_t nLba = int32_t(run.nFirst + i);
        if (!run.readable[size_t(i)]) {
            found.push_back(run.faults[nUnreadable++]);
            continue;
        }
        std::string strFaults = RawSectorFaults(run.data.data() + size_t(i) * kRawSectorSize, nLba, nMode);
        if (!strFaults.empty()) found.push_back({nLba, "bad " + strFaults});
    }
    run.faults = std::move(found);
}

}  // namespace

void VerifyRawSectors(CZOLT_ISO_Raw& image, int64_t nCount, unsigned nThreads,
                      const std::function<void(const SectorFault&)>& onFault,
                      const std::function<void(int64_t)>& onProgress) {
    const int nMode = image.m_nSectorMode;
    std::vector<Run> runs(nThreads == 0 ? 1 : nThreads);
    for (int64_t nNext = 0; nNext < nCount;) {
        size_t nUsed = 0;
        for (Run& run : runs) {
            if (nNext >= nCount) break;
            run.nFirst = nNext;
            run.nCount = std::min(kRunSectors, nCount - nNext);
            ReadRun(image, run);
            nNext += run.nCount;
            ++nUsed;
        }
        std::vector<std::thread> workers;
        for (size_t i = 1; i < nUsed; ++i) workers.emplace_back(VerifyRun, std::ref(runs[i]), nMode);
        VerifyRun(runs[0], nMode);
        for (std::thread& t : workers) t.join();
        for (size_t i = 0; i < nUsed; ++i)
            for (const SectorFault& fault : runs[i].faults) onFault(fault);
        onProgress(nNext);
    }
}

}  // namespace zolt
