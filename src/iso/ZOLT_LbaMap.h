#pragma once
// Map of used and free sectors over [0, total). Blocks are kept in an ordered map keyed by
// their start, so marking and freeing cost O(log n) even with tens of thousands of files;
// first-fit allocation walks only the free blocks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
    // Whether LbaMark(nStart, nCount) would succeed, without marking.
    bool IsFree(int64_t nStart, uint32_t nCount) const;
    [[nodiscard]] int64_t LbaAlloc(uint32_t nCount);
    [[nodiscard]] bool LbaFree(int64_t nStart);
    // Free sectors added behind the end (the image grew).
    void Extend(uint32_t nCount);
    // The free sectors that reach the end: growth for a run of N needs only N less these.
    uint32_t FreeAtEnd() const;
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

// The sector map of an open image, finished only when first used: a listing needs none of the
// file extents in it. Whoever opens the image checks the tree and puts the map's remaining
// marks behind Defer; the first use through -> or * runs them (once). Code that already runs
// them, or that only asks the total, uses Raw().
class CZOLT_LazyLbaMap {
public:
    CZOLT_LbaMap* operator->() { return &Finished(); }
    const CZOLT_LbaMap* operator->() const { return &Finished(); }
    CZOLT_LbaMap& operator*() { return Finished(); }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }
    CZOLT_LazyLbaMap& operator=(std::unique_ptr<CZOLT_LbaMap> p) {
        m_p = std::move(p);
        m_fnFinish = nullptr;
        return *this;
    }
    void reset() { *this = nullptr; }
    CZOLT_LbaMap* Raw() const { return m_p.get(); }
    void Defer(std::function<void(CZOLT_LbaMap&)> fn) { m_fnFinish = std::move(fn); }

private:
    CZOLT_LbaMap& Finished() const {
        if (m_fnFinish) {
            // Taken out first: the marks use this object's -> themselves.
            const std::function<void(CZOLT_LbaMap&)> fn = std::move(m_fnFinish);
            m_fnFinish = nullptr;
            fn(*m_p);
        }
        return *m_p;
    }
    std::unique_ptr<CZOLT_LbaMap> m_p;
    mutable std::function<void(CZOLT_LbaMap&)> m_fnFinish;
};
