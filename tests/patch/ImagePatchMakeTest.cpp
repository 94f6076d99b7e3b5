// Patches the program makes (BPS, PPF 3.0), applied back: the result is the modified image for
// changes at the start, in the middle, at the end, growth and images of more than one piece;
// the fixed parts and checksums are read by offset, not through the program.
#include <gtest/gtest.h>

#include "ImagePatchKit.h"

namespace {

using namespace zolt::patch;

struct Pair {
    const char* what;
    std::string original, modified;
};

std::string Flip(std::string s, size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i) s.at(i) = char(~s.at(i));
    return s;
}

std::vector<Pair> Pairs() {
    const std::string big = zt::RandomBytes(300000, 21);  // more than one piece
    std::string scattered = Flip(big, 150000, 100);
    scattered = Flip(Flip(Flip(scattered, 160000, 1), 160003, 1), 160006, 1);
    std::string run = big;
    run.replace(100000, 200000, std::string(200000, '\xAA'));  // one byte over pieces
    return {
        {"start", big, Flip(big, 0, 10)},
        {"middle", big, scattered},
        {"end", big, Flip(big, big.size() - 5, 5)},
        {"identical", big, big},
        {"grown", big, Flip(big, 7, 1) + zt::RandomBytes(70000, 22)},
        {"grown by zeros", big, big + std::string(50000, '\0')},
        {"long run", big, run},
        {"small", "0123456789", "0123x56789ab"},
        {"from nothing", "", zt::RandomBytes(1000, 23)},
        {"both empty", "", ""},
    };
}

std::string MakeWith(bool (*make)(ImageBytes&, ImageBytes&, CZOLT_xFile&, std::string&), const Pair& p,
                     std::string& err) {
    ipk::MemImage o(p.original), m(p.modified);
    auto out = ipk::File("");
    if (!make(o, m, *out, err)) return "";
    return ipk::Contents(*out);
}

uint32_t Le32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

TEST(ImagePatchMakeBps, AppliesBackToTheModifiedImage) {
    std::vector<Pair> pairs = Pairs();
    const std::string big = pairs[0].original;
    pairs.push_back({"shrunk", big, Flip(big, 1000, 3).substr(0, 200000)});
    pairs.push_back({"to nothing", big, ""});
    for (const Pair& p : pairs) {
        std::string err;
        const std::string patch = MakeWith(MakeBps, p, err);
        ASSERT_FALSE(patch.empty()) << p.what << ": " << err;
        ASSERT_EQ(patch.substr(0, 4), "BPS1") << p.what;
        const size_t n = patch.size();
        EXPECT_EQ(Le32At(patch, n - 12), pt::BitCrc32(p.original)) << p.what;
        EXPECT_EQ(Le32At(patch, n - 8), pt::BitCrc32(p.modified)) << p.what;
        EXPECT_EQ(Le32At(patch, n - 4), pt::BitCrc32(patch.substr(0, n - 4))) << p.what;
        const ipk::Applied a = ipk::Apply(ApplyBps, patch, p.original);
        EXPECT_TRUE(a.ok) << p.what << ": " << a.misfit.strReason;
        EXPECT_TRUE(a.result == p.modified) << p.what;
    }
}

TEST(ImagePatchMakeBps, SendsOnlyWhatChanged) {
    struct Case {
        size_t pair;
        size_t most;
    };
    // Unchanged bytes and repeated bytes cost a few bytes each stretch, not their length.
    const Case cases[] = {{0, 100}, {1, 250}, {3, 40}, {5, 60}, {6, 100}};
    const std::vector<Pair> pairs = Pairs();
    for (const Case& c : cases) {
        std::string err;
        const std::string patch = MakeWith(MakeBps, pairs[c.pair], err);
        EXPECT_LE(patch.size(), c.most) << pairs[c.pair].what;
    }
}

TEST(ImagePatchMakeBps, ReplacesWhatTheOutputHeld) {
    const Pair p = Pairs()[7];
    ipk::MemImage o(p.original), m(p.modified);
    auto out = ipk::File(std::string(5000, 'j'));
    std::string err;
    ASSERT_TRUE(MakeBps(o, m, *out, err)) << err;
    const ipk::Applied a = ipk::Apply(ApplyBps, ipk::Contents(*out), p.original);
    EXPECT_TRUE(a.ok) << a.misfit.strReason;
    EXPECT_EQ(a.result, p.modified);
    PatchInfo info;
    ASSERT_TRUE(ReadPatchInfo(*out, info, err)) << err;
    EXPECT_EQ(info.nSourceSize, p.original.size());
    EXPECT_EQ(info.nTargetSize, p.modified.size());
    EXPECT_EQ(info.strMeta, "");
}

TEST(ImagePatchMakePpf, AppliesBackToTheModifiedImage) {
    for (const Pair& p : Pairs()) {
        std::string err;
        const std::string patch = MakeWith(MakePpf, p, err);
        ASSERT_FALSE(patch.empty()) << p.what << ": " << err;
        // "PPF30", encoding 2, the description padded with spaces, BIN, block check, undo data.
        EXPECT_EQ(patch.substr(0, 6), std::string("PPF30\x02", 6)) << p.what;
        EXPECT_EQ(patch.substr(6, 50), "ZOLT_UMD patch" + std::string(36, ' ')) << p.what;
        const bool bBlock = p.original.size() >= 0x9320 + 1024;
        const std::string flags = {'\0', char(bBlock ? 1 : 0), '\1', '\0'};
        EXPECT_EQ(patch.substr(56, 4), flags) << p.what;
        if (bBlock) {
            EXPECT_TRUE(patch.substr(60, 1024) == p.original.substr(0x9320, 1024)) << p.what;
        }
        const ipk::Applied a = ipk::Apply(ApplyPpf, patch, p.original);
        EXPECT_TRUE(a.ok) << p.what << ": " << a.misfit.strReason;
        EXPECT_TRUE(a.result == p.modified) << p.what;
    }
}

TEST(ImagePatchMakePpf, NearbyChangesShareARecord) {
    // Three bytes each 2 apart: one record of 5 bytes (9 + 5 + 5), not three (3 * (9 + 1 + 1)).
    std::string err;
    const std::string patch = MakeWith(MakePpf, {"", "0123456789", "x1x3x56789"}, err);
    ASSERT_EQ(patch.size(), 60u + 9 + 5 + 5) << err;
    EXPECT_EQ(patch.substr(60, 9), std::string("\0\0\0\0\0\0\0\0\x05", 9));
    EXPECT_EQ(patch.substr(69), "x1x3x01234");
}

TEST(ImagePatchMakePpf, CannotShrinkAnImage) {
    ipk::MemImage o("0123456789"), m("01234");
    auto out = ipk::File("");
    std::string err;
    EXPECT_FALSE(MakePpf(o, m, *out, err));
    EXPECT_EQ(err, "PPF 不能把映像变小: 修改后的映像比原版小 5 字节");
    EXPECT_EQ(out->GetFileSize(), 0);
}

TEST(ImagePatchMakePpf, TellsWhereAnotherImageDiffers) {
    const Pair p = Pairs()[1];
    std::string err;
    const std::string patch = MakeWith(MakePpf, p, err);
    std::string other = p.original;
    other[150050] ^= 1;
    other[160003] ^= 1;
    const ipk::Applied a = ipk::Apply(ApplyPpf, patch, other);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.misfit.bImageDiffers);
    ASSERT_EQ(a.misfit.ranges.size(), 2u);
    EXPECT_LE(a.misfit.ranges[0].first, 150050u);
    EXPECT_GT(a.misfit.ranges[0].first + a.misfit.ranges[0].second, 150050u);
    EXPECT_LE(a.misfit.ranges[1].first, 160003u);
    EXPECT_GT(a.misfit.ranges[1].first + a.misfit.ranges[1].second, 160003u);
}

}  // namespace
