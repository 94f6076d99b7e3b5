// The sector map: marking, first-fit claiming and freeing with merges, as a table of cases
// (operations with their results, then the exact block list and statistics); and the map an
// opened fixture gets, checked against the extents isoinfo reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "iso/ZOLT_ISO_Interface.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"

namespace {

// One step against the map. b counts only for 'M'; the other two kinds store 0 there. a is signed
// and 64 bits wide so that the table can pass negative starts such as -1 to mark and free.
struct Op {
    char kind;  // 'M' mark (a, b), 'A' alloc (a), 'F' free (a)
    int64_t a;
    uint32_t b;
    int64_t result;  // bool as 0/1 for M and F, the start or -1 for A
};

// A plain copy of a map block with equality and stream output, so that EXPECT_EQ can compare whole
// lists at once and print a mismatch as, for example, [3+4 used].
struct Blk {
    uint32_t start, count;
    bool used;
    bool operator==(const Blk&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Blk& b) {
    return os << "[" << b.start << "+" << b.count << (b.used ? " used]" : " free]");
}

// The blocks must tile 0 to total without a gap, in ascending order. The statistics follow from
// them: free is the sum of the free counts, runs the number of free blocks, largest the longest
// one. Free runs of 3 and 3 give largest 3, free 6, runs 2.
struct MapCase {
    const char* what;
    uint32_t total;
    std::vector<Op> ops;
    std::vector<Blk> blocks;
    uint32_t largest, free, runs;
};

Op M(int64_t s, uint32_t n, bool ok) { return {'M', s, n, ok}; }
Op A(uint32_t n, int64_t at) { return {'A', n, 0, at}; }
Op F(int64_t s, bool ok) { return {'F', s, 0, ok}; }

// Each case starts from one free block covering the whole map. In "first fit is not best fit" the
// marks leave free runs 2 to 9 and 12 to 14; a claim of 2 lands at 2, although the run of 3 would
// fit more tightly. A free names a block by its exact start: with 3+4 used, F(4) fails because 4
// lies inside the block, while F(7) succeeds on the free run that starts there. Failed operations
// must leave the blocks as they were, which the final list proves.
const MapCase kCases[] = {
    {"fresh map: reserve and root", 1000, {A(22, 0), M(22, 1, true)},
     {{0, 22, true}, {22, 1, true}, {23, 977, false}}, 977, 977, 1},
    {"first fit skips a run too small", 20, {M(0, 2, true), M(5, 2, true), M(15, 5, true), A(5, 7)},
     {{0, 2, true}, {2, 3, false}, {5, 2, true}, {7, 5, true}, {12, 3, false}, {15, 5, true}}, 3, 6, 2},
    {"first fit takes the lowest run that fits", 20, {M(0, 2, true), M(5, 2, true), M(15, 5, true), A(2, 2)},
     {{0, 2, true}, {2, 2, true}, {4, 1, false}, {5, 2, true}, {7, 8, false}, {15, 5, true}}, 8, 9, 2},
    {"first fit is not best fit", 20, {M(0, 2, true), M(10, 2, true), M(15, 5, true), A(2, 2)},
     {{0, 2, true}, {2, 2, true}, {4, 6, false}, {10, 2, true}, {12, 3, false}, {15, 5, true}}, 6, 9, 2},
    {"claim of a whole free run", 10, {M(3, 4, true), A(3, 0), A(3, 7), A(1, -1)},
     {{0, 3, true}, {3, 4, true}, {7, 3, true}}, 0, 0, 0},
    {"mark splits front and back", 10, {M(3, 4, true)}, {{0, 3, false}, {3, 4, true}, {7, 3, false}}, 3, 6, 2},
    {"mark at a run's start splits the back only", 10, {M(0, 4, true)}, {{0, 4, true}, {4, 6, false}}, 6, 6, 1},
    {"free between two free runs merges all three", 10, {M(3, 4, true), F(3, true)}, {{0, 10, false}}, 10, 10, 1},
    {"free merges with the run in front", 10, {M(2, 3, true), M(5, 2, true), F(2, true)},
     {{0, 5, false}, {5, 2, true}, {7, 3, false}}, 5, 8, 2},
    {"free merges with the run behind", 10, {A(2, 0), A(3, 2), F(2, true)}, {{0, 2, true}, {2, 8, false}}, 8, 8, 1},
    {"used neighbours stay separate claims", 10, {A(2, 0), A(3, 2)}, {{0, 2, true}, {2, 3, true}, {5, 5, false}},
     5, 5, 1},
    {"free inside a used block fails", 10, {M(3, 4, true), F(4, false), F(7, true)},
     {{0, 3, false}, {3, 4, true}, {7, 3, false}}, 3, 6, 2},
    {"free of a free run changes nothing", 10, {M(3, 4, true), F(0, true)},
     {{0, 3, false}, {3, 4, true}, {7, 3, false}}, 3, 6, 2},
    {"free of a negative start fails", 10, {F(-1, false)}, {{0, 10, false}}, 10, 10, 1},
    {"mark crossing into the next block fails", 10, {M(3, 4, true), M(2, 2, false), M(6, 2, false)},
     {{0, 3, false}, {3, 4, true}, {7, 3, false}}, 3, 6, 2},
    {"mark of a used range fails", 10, {M(3, 4, true), M(3, 4, false), M(4, 1, false)},
     {{0, 3, false}, {3, 4, true}, {7, 3, false}}, 3, 6, 2},
    {"mark past the end fails", 10, {M(8, 3, false), M(10, 1, false), M(12, 1, false)}, {{0, 10, false}}, 10, 10, 1},
    {"mark of nothing or a negative start fails", 10, {M(2, 0, false), M(-1, 1, false)}, {{0, 10, false}}, 10, 10,
     1},
    {"alloc of nothing or too much fails", 10, {A(0, -1), A(11, -1)}, {{0, 10, false}}, 10, 10, 1},
    {"every sector used", 5, {A(5, 0)}, {{0, 5, true}}, 0, 0, 0},
};

TEST(LbaMap, TableOfCases) {
    for (const MapCase& c : kCases) {
        // A new map for each case, while the operations within a case build on each other, so
        // their order in the table matters.
        CZOLT_LbaMap map(c.total);
        for (const Op& op : c.ops) {
            int64_t got = 0;
            if (op.kind == 'M') got = map.LbaMark(op.a, op.b) ? 1 : 0;
            // The cast narrows the signed field to the count type; the table therefore holds no
            // negative lengths for 'A'.
            if (op.kind == 'A') got = map.LbaAlloc(uint32_t(op.a));
            if (op.kind == 'F') got = map.LbaFree(op.a) ? 1 : 0;
            EXPECT_EQ(got, op.result) << c.what << ": " << op.kind << "(" << op.a << ", " << op.b << ")";
        }
        std::vector<Blk> blocks;
        for (const LbaBlock& b : map.Blocks()) blocks.push_back({b.nStart, b.nCount, b.bUsed});
        EXPECT_EQ(blocks, c.blocks) << c.what;
        // 99 is no expected value in the table, so a statistic that is never written shows up as a
        // mismatch.
        uint32_t largest = 99, free = 99, runs = 99;
        map.LbaStat(&largest, &free, &runs);
        EXPECT_EQ(largest, c.largest) << c.what;
        EXPECT_EQ(free, c.free) << c.what;
        EXPECT_EQ(runs, c.runs) << c.what;
        uint32_t largest2 = 99, free2 = 99;
        map.LbaStat(&largest2, &free2);  // the run count is optional
        EXPECT_EQ(largest2, c.largest) << c.what;
        EXPECT_EQ(free2, c.free) << c.what;
        EXPECT_EQ(map.nTotal(), int32_t(c.total)) << c.what;
    }
}

// If either of the first two pointers is null, the call writes none of the others. A fresh map of
// 10 would report 10, 10 and 1, so a surviving 7 proves that nothing was stored.
TEST(LbaMap, StatWritesNothingWithoutItsPlaces) {
    CZOLT_LbaMap map(10);
    uint32_t free = 7, runs = 7, largest = 7;
    map.LbaStat(nullptr, &free, &runs);
    map.LbaStat(&largest, nullptr, &runs);
    EXPECT_EQ(free, 7u);
    EXPECT_EQ(runs, 7u);
    EXPECT_EQ(largest, 7u);
}

// The map of an opened fixture is the reserved area in front of the root, one used block per
// extent isoinfo lists (empty files own none), and free runs in between.
TEST(LbaMap, BuiltFromTheDirectoryTreeOfAFixture) {
    zt::TempDir dir;
    const auto image = zt::MakeSampleIso(dir.path());
    const std::string img = zt::ReadBytes(image);
    const uint32_t total = uint32_t(img.size() / 2048);
    CZOLT_UMD iso;
    // This must be an ASSERT, since the map pointer is dereferenced right after it.
    ASSERT_TRUE(iso.OpenFile(image, false)) << iso.m_strLastError;
    ASSERT_EQ(iso.m_pLbaMap->nTotal(), int32_t(total));

    // The root address comes from the opened image itself; the other extents come from isoinfo.
    // The root directory is expected to fill a single sector.
    const uint32_t root = iso.RootDirEnt().Lba();
    std::vector<Blk> used = {{0, root, true}, {root, 1, true}};
    // Sizes are rounded up to whole sectors: 2048 bytes take 1, 2049 take 2.
    for (const zt::IsoItem& it : zt::IsoinfoList(image))
        if (it.size > 0) used.push_back({it.lba, (it.size + 2047) / 2048, true});
    // The walk below finds gaps by comparing neighbours, so it needs ascending starts.
    std::sort(used.begin(), used.end(), [](const Blk& a, const Blk& b) { return a.start < b.start; });
    std::vector<Blk> expected;
    uint32_t at = 0;
    // at is the first sector not yet described. With at 23 and the next extent at 25, a free block
    // 23+2 goes in first. Touching extents stay separate blocks, as in the map.
    for (const Blk& b : used) {
        if (b.start > at) expected.push_back({at, b.start - at, false});
        expected.push_back(b);
        at = b.start + b.count;
    }
    // Without this the free tail behind the last extent would be missing from the expected list.
    if (at < total) expected.push_back({at, total - at, false});
    std::vector<Blk> blocks;
    for (const LbaBlock& b : iso.m_pLbaMap->Blocks()) blocks.push_back({b.nStart, b.nCount, b.bUsed});
    EXPECT_EQ(blocks, expected);
}

}  // namespace
