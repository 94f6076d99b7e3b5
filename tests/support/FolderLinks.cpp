/*
 * Cross-checks the ways an ISO 9660 image records its folder hierarchy. The little-endian path
 * table is read first and becomes the reference for the big-endian table and the optional copies.
 * Its parent numbers are then turned back into full paths, which are looked up among the folders
 * isoinfo found. Finally the first two records of each folder are compared with the same data.
 * Steps whose failure would make later indexing invalid use ASSERT and end the function; the
 * others use EXPECT and carry on.
 */
#include "support/FolderLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace zt {

namespace {

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at + 3])) | uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at])) << 24;
}

// Holds decoded numbers, so tables of either byte order can be compared with the defaulted ==.
struct TableEntry {
    std::string name;
    uint32_t lba;
    uint32_t parent;
    bool operator==(const TableEntry&) const = default;
};

std::vector<TableEntry> ReadTable(const std::string& img, uint32_t lba, uint32_t size, bool bBig) {
    std::vector<TableEntry> out;
    const size_t start = size_t(lba) * kSec;
    // A table reaching past the image yields an empty list, which then fails the comparisons in
    // the caller.
    if (start + size > img.size()) return out;
    for (size_t at = start; at < start + size;) {
        const uint8_t n = uint8_t(img[at]);
        if (n == 0) break;
        const uint32_t parent = bBig ? uint32_t(uint8_t(img[at + 6])) << 8 | uint8_t(img[at + 7])
                                     : uint32_t(uint8_t(img[at + 6])) | uint32_t(uint8_t(img[at + 7])) << 8;
        out.push_back({img.substr(at + 8, n), bBig ? Be32(img, at + 2) : Le32(img, at + 2), parent});
        // 8 fixed bytes, the name, and a pad byte after an odd length: a 1-byte name takes 10
        // bytes, an 8-byte name 16.
        at += 8 + n + (n & 1);
    }
    return out;
}

// The min keeps the count from wrapping below zero; a longer string comes back unchanged.
std::string Padded(const std::string& s, size_t n) { return s + std::string(n - std::min(n, s.size()), ' '); }

}  // namespace

void ExpectFolderLinks(const fs::path& iso2048, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string img = ReadBytes(iso2048);
    // Fields of the primary volume descriptor in sector 16: table size at 132, tables at 140 and
    // 148, their copies at 144 and 152. The root's record starts at 156, which puts its extent at
    // 158 and its size at 166.
    const size_t pvd = 16 * kSec;
    const uint32_t size = Le32(img, pvd + 132);
    const uint32_t rootLba = Le32(img, pvd + 158);
    const std::vector<TableEntry> table = ReadTable(img, Le32(img, pvd + 140), size, false);
    EXPECT_TRUE(ReadTable(img, Be32(img, pvd + 148), size, true) == table) << "type M table";
    for (const auto& [at, big] : {std::pair{pvd + 144, false}, std::pair{pvd + 152, true}}) {
        const uint32_t copy = big ? Be32(img, at) : Le32(img, at);
        // Address 0 means that the image has no such copy.
        if (copy != 0) {
            EXPECT_TRUE(ReadTable(img, copy, size, big) == table) << "copy at " << copy;
        }
    }
    // The folders isoinfo finds by walking records, with their paths split into levels.
    std::map<std::string, uint32_t> lbaOf{{"", rootLba}};
    std::map<std::string, uint32_t> sizeOf{{"", Le32(img, pvd + 166)}};
    for (const IsoItem& it : IsoinfoList(iso2048)) {
        if (!it.dir) continue;
        lbaOf[it.path] = it.lba;
        sizeOf[it.path] = it.size;
    }
    ASSERT_EQ(table.size(), lbaOf.size()) << "one path table record a folder";
    // Rebuild each record's path from the parent numbers; check order and extents on the way.
    std::vector<std::string> paths;
    std::vector<int> levels;
    std::tuple<int, uint32_t, std::string> last{0, 0, ""};
    for (size_t i = 0; i < table.size(); ++i) {
        const TableEntry& e = table[i];
        std::string path;
        int level = 1;
        // Record 0 is the root and keeps the empty path and level 1.
        if (i > 0) {
            ASSERT_GE(e.parent, 1u);
            // Parent numbers count from 1, so this limit also keeps paths[e.parent - 1] within
            // what is already filled in.
            ASSERT_LE(e.parent, i) << "parent listed before child";
            path = paths[e.parent - 1] + "/" + e.name;
            level = levels[e.parent - 1] + 1;
        }
        paths.push_back(path);
        levels.push_back(level);
        // Padding with spaces compares names as if they had equal length. The strict < below also
        // catches a folder listed twice.
        const auto key = std::make_tuple(level, e.parent, Padded(e.name, 128));
        if (i > 0) {
            EXPECT_TRUE(last < key) << "order at " << (path.empty() ? "/" : path);
        }
        last = key;
        ASSERT_TRUE(lbaOf.count(path)) << "path table lists " << path << ", isoinfo does not";
        EXPECT_EQ(e.lba, lbaOf[path]) << path;
    }
    // "." and "..": first sector and size of the folder itself and of its parent.
    std::map<std::string, std::string> recordOf;  // path -> 16 extent bytes of its "." record
    // These 16 bytes hold extent and size in both byte orders, so comparing them for ".." covers
    // the big-endian halves too.
    for (const auto& [path, lba] : lbaOf) recordOf[path] = img.substr(size_t(lba) * kSec + 2, 16);
    for (const auto& [path, lba] : lbaOf) {
        // "/A/B" gives "/A" and "/A" gives the empty path; the root is its own parent.
        const std::string parent = path.empty() ? "" : path.substr(0, path.rfind('/'));
        const size_t at = size_t(lba) * kSec;
        EXPECT_EQ(Le32(img, at + 2), lba) << path << ": \".\"";
        EXPECT_EQ(Le32(img, at + 10), sizeOf[path]) << path << ": size in \".\"";
        // The ".." record is expected at byte 48: "." takes 33 fixed bytes, a 1-byte name and 14
        // XA bytes.
        EXPECT_TRUE(img.substr(at + 48 + 2, 16) == recordOf[parent]) << path << ": \"..\"";
    }
}

}  // namespace zt
