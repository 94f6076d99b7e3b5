/*
 * Tracks which sectors are used by cutting the volume into blocks that follow each other without
 * gaps, held in m_Blocks. Marking splits a free block and freeing merges it with its free
 * neighbours, so two free blocks never lie side by side. m_Free repeats the start and length of
 * the free ones for allocation and statistics, so each change to a free block must reach both
 * maps.
 */
#include "iso/ZOLT_LbaMap.h"

CZOLT_LbaMap::CZOLT_LbaMap(uint32_t nTotal) : m_nTotal(int32_t(nTotal)) {
    // The first block always exists, even for an empty volume.
    m_Blocks.emplace(0u, Node{nTotal, false});
    // A zero-length block stays out of m_Free, and Extend later gives it its length.
    if (nTotal > 0) m_Free.emplace(0u, nTotal);
}

// The run must lie inside one free block. With 100 free sectors, marking 5 at 10 leaves free 0 to
// 9, used 10 to 14 and free 15 to 99.
bool CZOLT_LbaMap::LbaMark(int64_t nStart, uint32_t nCount) {
    if (nStart < 0 || nCount == 0 || nStart > UINT32_MAX) return false;
    const uint32_t uStart = uint32_t(nStart);
    // The block containing uStart: the last one starting at or before it.
    auto it = m_Blocks.upper_bound(uStart);
    if (it == m_Blocks.begin()) return false;
    --it;
    // Summed in 64 bits, since start plus count could wrap in 32.
    const uint64_t blockEnd = uint64_t(it->first) + it->second.nCount;
    if (blockEnd <= uStart) return false;  // beyond the map
    if (it->second.bUsed || uint64_t(uStart) + nCount > blockEnd) return false;

    const uint32_t oldStart = it->first;
    m_Free.erase(oldStart);
    if (uStart > oldStart) {
        it->second.nCount = uStart - oldStart;
        m_Free.emplace(oldStart, it->second.nCount);
        it = m_Blocks.emplace_hint(std::next(it), uStart, Node{uint32_t(blockEnd - uStart), false});
    }
    if (nCount < it->second.nCount) {
        const uint32_t rest = it->second.nCount - nCount;
        m_Blocks.emplace_hint(std::next(it), uStart + nCount, Node{rest, false});
        m_Free.emplace(uStart + nCount, rest);
        it->second.nCount = nCount;
    }
    it->second.bUsed = true;
    return true;
}

bool CZOLT_LbaMap::IsFree(int64_t nStart, uint32_t nCount) const {
    if (nStart < 0 || nCount == 0 || nStart > UINT32_MAX) return false;
    auto it = m_Blocks.upper_bound(uint32_t(nStart));
    if (it == m_Blocks.begin()) return false;
    --it;
    return !it->second.bUsed && uint64_t(nStart) + nCount <= uint64_t(it->first) + it->second.nCount;
}

// Takes the lowest free block that is long enough and marks its front; -1 when none is.
int64_t CZOLT_LbaMap::LbaAlloc(uint32_t nCount) {
    if (nCount == 0) return -1;
    for (const auto& [start, count] : m_Free) {
        if (count >= nCount) {
            const uint32_t s = start;  // LbaMark changes m_Free
            return LbaMark(s, nCount) ? int64_t(s) : -1;
        }
    }
    return -1;
}

// Frees the whole block that begins at nStart; an address inside a block is refused. Freeing 10 in
// the example at LbaMark joins 10 + 5 + 85 sectors into one block at 0.
bool CZOLT_LbaMap::LbaFree(int64_t nStart) {
    if (nStart < 0 || nStart > UINT32_MAX) return false;
    auto it = m_Blocks.find(uint32_t(nStart));
    if (it == m_Blocks.end()) return false;
    if (!it->second.bUsed) return true;
    it->second.bUsed = false;
    if (it != m_Blocks.begin()) {
        auto prev = std::prev(it);
        if (!prev->second.bUsed) {
            // The front neighbour keeps its key, so its m_Free entry is simply overwritten at the
            // end.
            prev->second.nCount += it->second.nCount;
            m_Blocks.erase(it);
            it = prev;
        }
    }
    auto next = std::next(it);
    if (next != m_Blocks.end() && !next->second.bUsed) {
        it->second.nCount += next->second.nCount;
        m_Free.erase(next->first);
        m_Blocks.erase(next);
    }
    m_Free[it->first] = it->second.nCount;
    return true;
}

void CZOLT_LbaMap::LbaStat(uint32_t* pMax, uint32_t* pFree, uint32_t* pBlocks) const {
    if (!pMax || !pFree) return;
    uint32_t uMax = 0, uFree = 0, uBlocks = 0;
    for (const auto& [start, count] : m_Free) {
        (void)start;
        uFree += count;
        ++uBlocks;
        if (count > uMax) uMax = count;
    }
    *pMax = uMax;
    *pFree = uFree;
    if (pBlocks) *pBlocks = uBlocks;
}

std::vector<LbaBlock> CZOLT_LbaMap::Blocks() const {
    std::vector<LbaBlock> out;
    out.reserve(m_Blocks.size());
    for (const auto& [start, node] : m_Blocks) out.push_back({start, node.nCount, node.bUsed});
    return out;
}

// Only the last free block can reach the end, and it counts only if it does.
uint32_t CZOLT_LbaMap::FreeAtEnd() const {
    if (m_Free.empty()) return 0;
    const auto& [nStart, nCount] = *m_Free.rbegin();
    return int64_t(nStart) + nCount == m_nTotal ? nCount : 0;
}

void CZOLT_LbaMap::Extend(uint32_t nCount) {
    if (nCount == 0) return;
    auto last = std::prev(m_Blocks.end());
    if (!last->second.bUsed) {
        last->second.nCount += nCount;
        m_Free[last->first] = last->second.nCount;
    } else {
        // The new block starts at the old total, so m_nTotal may grow only afterwards.
        m_Blocks.emplace_hint(m_Blocks.end(), uint32_t(m_nTotal), Node{nCount, false});
        m_Free.emplace(uint32_t(m_nTotal), nCount);
    }
    m_nTotal += int32_t(nCount);
}
