#include "tool/ZOLT_UnitCheck.h"

#include <algorithm>

#include "file/ZOLT_WorkerPool.h"
#include "iso/ZOLT_ISO_Interface.h"

namespace {

// The units of one batch: their stored bytes and what was found.
struct Batch {
    std::vector<std::vector<uint8_t>> stored;
    std::vector<UnitResult> results;
    explicit Batch(uint32_t nUnits) : stored(nUnits), results(nUnits) {}
};

// Buffers are kept from batch to batch; past this much they are given back, so a run of large
// blocks does not stay held by every slot.
constexpr uint64_t kKeptBytes = 32u << 20;

// Reads units from nFirst on until the batch is full; returns how many. Units of one size come
// in one read; should that fail, one at a time, so the failing ones are named.
uint32_t ReadBatch(CZOLT_ISO_Interface& image, CZOLT_SectorStore& store, int64_t nFirst, int64_t nUnits,
                   const UnitCheckOptions& opt, Batch& batch) {
    const uint32_t nMax = uint32_t(std::min<int64_t>(int64_t(batch.stored.size()), nUnits - nFirst));
    if (const uint32_t nSize = store.UnitSize()) {
        const uint32_t n = uint32_t(std::clamp<uint64_t>(opt.nBatchBytes / nSize, 1, nMax));
        if (store.ReadUnits(nFirst, n, batch.stored.data())) {
            for (uint32_t i = 0; i < n; ++i) batch.results[i] = UnitResult{true, {}, {}};
            return n;
        }
    }
    uint64_t nBytes = 0;
    uint32_t n = 0;
    while (n < nMax && nBytes < opt.nBatchBytes) {
        UnitResult& result = batch.results[n];
        result.strReadError.clear();
        result.bRead = store.ReadUnit(nFirst + n, batch.stored[n]);
        if (!result.bRead) result.strReadError = image.m_strLastError;
        nBytes += batch.stored[n].size();
        ++n;
    }
    return n;
}

void Release(Batch& batch) {
    uint64_t nHeld = 0;
    for (const std::vector<uint8_t>& stored : batch.stored) nHeld += stored.capacity();
    if (nHeld <= kKeptBytes) return;
    for (std::vector<uint8_t>& stored : batch.stored) std::vector<uint8_t>().swap(stored);
}

}  // namespace

void ZOLT_CheckUnits(CZOLT_ISO_Interface& image, const UnitCheckOptions& opt,
                     const std::function<void(int64_t nUnit, const UnitResult& result)>& visit) {
    CZOLT_SectorStore* pStore = image.Store();
    const int64_t nUnits = pStore ? pStore->VerifyUnits() : 0;
    if (nUnits <= 0) return;
    const CZOLT_SectorStore& store = *pStore;
    Batch batch(std::max<uint32_t>(1, opt.nBatchUnits));
    // After the batch: the workers are gone before the buffers they read.
    CZOLT_WorkerPool pool(opt.nThreads);
    int64_t nFirst = 0;
    uint32_t nCount = 0;
    // Each worker takes every Size()-th unit of the batch; a unit's faults are its own slot's.
    const std::function<void(unsigned)> verify = [&](unsigned t) {
        for (uint32_t i = t; i < nCount; i += pool.Size()) {
            UnitResult& result = batch.results[i];
            result.faults.clear();
            if (result.bRead) store.VerifyUnit(nFirst + i, batch.stored[i], result.faults);
        }
    };
    for (; nFirst < nUnits; nFirst += nCount) {
        nCount = ReadBatch(image, *pStore, nFirst, nUnits, opt, batch);
        // A worker that failed (out of memory) left its units half done: this thread does them all again.
        if (!pool.Run(verify))
            for (unsigned t = 0; t < pool.Size(); ++t) verify(t);
        for (uint32_t i = 0; i < nCount; ++i) visit(nFirst + i, batch.results[i]);
        Release(batch);
    }
}
