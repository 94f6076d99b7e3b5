/*
 * Caches runs of consecutive sectors in slots and reuses the slot unused for longest. Filling
 * takes two steps: Claim hands out a buffer, and Keep then says how many sectors it holds. After
 * sectors change, Update patches cached copies and Forget drops them.
 */
#include "iso/ZOLT_SectorCache.h"

#include <algorithm>
#include <cstring>

#include "iso/ZOLT_IsoLayout.h"

namespace {

// Sectors [a, a + n) and [b, b + m) share at least one sector.
bool Overlap(int64_t a, uint32_t n, int64_t b, uint32_t m) { return a < b + m && b < a + n; }

}  // namespace

// Tries the slot of the last hit first, which suits sequential reads. The pointer leads into the
// slot, so a later Claim may hand the same memory out for refilling.
const uint8_t* CZOLT_SectorCache::Find(int32_t nLba) {
    auto holds = [nLba](const Slot& s) { return nLba >= s.nFirst && nLba < s.nFirst + s.nCount; };
    if (!holds(m_Slots[m_nLast])) {
        const auto it = std::find_if(m_Slots.begin(), m_Slots.end(), holds);
        if (it == m_Slots.end()) return nullptr;
        m_nLast = size_t(it - m_Slots.begin());
    }
    Slot& s = m_Slots[m_nLast];
    s.nUsed = ++m_nClock;
    return s.data.get() + size_t(nLba - s.nFirst) * zolt::kSectorData;
}

uint8_t* CZOLT_SectorCache::Claim(int32_t nLba) {
    // An empty slot has never been used (0), so it goes first; then the one used longest ago.
    const auto it = std::min_element(m_Slots.begin(), m_Slots.end(),
                                     [](const Slot& a, const Slot& b) { return a.nUsed < b.nUsed; });
    m_nClaimed = size_t(it - m_Slots.begin());
    Slot& s = *it;
    if (!s.data) s.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(kRunMax) * zolt::kSectorData);
    s.nFirst = nLba;
    s.nCount = 0;  // holds nothing until Keep
    return s.data.get();
}

// Belongs to the latest Claim. A count of 0 leaves the slot empty and first in line for reuse.
void CZOLT_SectorCache::Keep(uint32_t nCount) {
    Slot& s = m_Slots[m_nClaimed];
    s.nCount = std::min(nCount, kRunMax);
    s.nUsed = nCount ? ++m_nClock : 0;
    if (nCount) m_nLast = m_nClaimed;
}

// Copies only the shared sectors: for a slot holding 100 to 103 and a write of 102 to 109, just
// 102 and 103.
void CZOLT_SectorCache::Update(int32_t nLba, uint32_t nCount, const uint8_t* p) {
    for (Slot& s : m_Slots) {
        if (s.nCount == 0 || !Overlap(s.nFirst, s.nCount, nLba, nCount)) continue;
        const int64_t nFrom = std::max<int64_t>(s.nFirst, nLba);
        const int64_t nTo = std::min<int64_t>(s.nFirst + s.nCount, int64_t(nLba) + nCount);
        std::memcpy(s.data.get() + size_t(nFrom - s.nFirst) * zolt::kSectorData,
                    p + size_t(nFrom - nLba) * zolt::kSectorData, size_t(nTo - nFrom) * zolt::kSectorData);
    }
}

// One shared sector drops the slot's whole run; its buffer stays allocated for the next Claim.
void CZOLT_SectorCache::Forget(int32_t nLba, uint32_t nCount) {
    for (Slot& s : m_Slots)
        if (s.nCount != 0 && Overlap(s.nFirst, s.nCount, nLba, nCount)) s.nCount = 0, s.nUsed = 0;
}

void CZOLT_SectorCache::Clear() {
    for (Slot& s : m_Slots) s.nCount = 0, s.nUsed = 0;
}
