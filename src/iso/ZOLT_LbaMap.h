#pragma once
// Map of used and free sectors over [0, total). Blocks are kept in an ordered map keyed by
// their start, so marking and freeing cost O(log n) even with tens of thousands of files;
// first-fit allocation walks only the free blocks.
#include <cstdint>
#include <map>
#include <vector>

struct LbaBlock {
    uint32_t nStart;
    uint32_t nCount;
    bool bUsed;
};

class CZOLT_LbaMap {
public:
    explicit CZOLT_LbaMap(uint32_t nTotal);

    [[nodiscard]] bool LbaMark(int64_t nStart, uint32_t nCount);
    [[nodiscard]] int64_t LbaAlloc(uint32_t nCount);
    [[nodiscard]] bool LbaFree(int64_t nStart);
    // Free sectors added behind the end (the image grew).
    void Extend(uint32_t nCount);
    // Over all free blocks: the largest count, the sum and the number of blocks.
    void LbaStat(uint32_t* pMax, uint32_t* pFree, uint32_t* pBlocks = nullptr) const;

    int32_t nTotal() const { return m_nTotal; }
    std::vector<LbaBlock> Blocks() const;

private:
    struct Node {
        uint32_t nCount;
        bool bUsed;
    };
    std::map<uint32_t, Node> m_Blocks;
    // Free blocks only, by start: what first fit and the statistics walk.
    std::map<uint32_t, uint32_t> m_Free;
    int32_t m_nTotal;
};
