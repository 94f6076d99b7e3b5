#include "tool/ZOLT_UnitCheck.h"

#include <algorithm>

#include "file/ZOLT_WorkerPool.h"
#include "iso/ZOLT_ISO_Interface.h"

namespace {

struct Slot {
    std::vector<uint8_t> stored;
    UnitResult result;
};

// Slots keep their buffers from batch to batch; past this much they are given back, so a run
// of large blocks does not stay held by every slot.
constexpr uint64_t kKeptBytes = 32u << 20;

// Reads units from nFirst on until the batch is full; returns how many.
uint32_t ReadBatch(CZOLT_ISO_Interface& image, CZOLT_SectorStore& store, int64_t nFirst, int64_t nUnits,
                   const UnitCheckOptions& opt, std::vector<Slot>& slots) {
    uint64_t nBytes = 0;
    uint32_t n = 0;
    while (n < slots.size() && nFirst + n < nUnits && nBytes < opt.nBatchBytes) {
        Slot& slot = slots[n];
        slot.result.strReadError.clear();
        slot.result.bRead = store.ReadUnit(nFirst + n, slot.stored);
        if (!slot.result.bRead) slot.result.strReadError = image.m_strLastError;
        nBytes += slot.stored.size();
        ++n;
    }
    return n;
}

void Release(std::vector<Slot>& slots) {
    uint64_t nHeld = 0;
    for (const Slot& slot : slots) nHeld += slot.stored.capacity();
    if (nHeld <= kKeptBytes) return;
    for (Slot& slot : slots) std::vector<uint8_t>().swap(slot.stored);
}

}  // namespace

void ZOLT_CheckUnits(CZOLT_ISO_Interface& image, const UnitCheckOptions& opt,
                     const std::function<void(int64_t nUnit, const UnitResult& result)>& visit) {
    CZOLT_SectorStore* pStore = image.Store();
    const int64_t nUnits = pStore ? pStore->VerifyUnits() : 0;
    if (nUnits <= 0) return;
    const CZOLT_SectorStore& store = *pStore;
    std::vector<Slot> slots(std::max<uint32_t>(1, opt.nBatchUnits));
    // After the slots: the workers are gone before the buffers they read.
    CZOLT_WorkerPool pool(opt.nThreads);
    int64_t nFirst = 0;
    uint32_t nCount = 0;
    // Each worker takes every Size()-th unit of the batch; a unit's faults are its own slot's.
    const std::function<void(unsigned)> verify = [&](unsigned t) {
        for (uint32_t i = t; i < nCount; i += pool.Size()) {
            Slot& slot = slots[i];
            slot.result.faults.clear();
            if (slot.result.bRead) store.VerifyUnit(nFirst + i, slot.stored, slot.result.faults);
        }
    };
    for (; nFirst < nUnits; nFirst += nCount) {
        nCount = ReadBatch(image, *pStore, nFirst, nUnits, opt, slots);
        // A worker that failed (out of memory) left its units half done: this thread does them all again.
        if (!pool.Run(verify))
            for (unsigned t = 0; t < pool.Size(); ++t) verify(t);
        for (uint32_t i = 0; i < nCount; ++i) visit(nFirst + i, slots[i].result);
        Release(slots);
    }
}
