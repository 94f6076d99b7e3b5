// PPF patches of each version laid out by hand, applied to an image held in memory; the checks
// the format carries (original's size, block, original's bytes) name every place that differs.
#include <gtest/gtest.h>

#include "ImagePatchKit.h"

namespace {

using namespace zolt::patch;
using ipk::Apply;
using ipk::Le;

const std::string& Orig() {
    static const std::string s = zt::RandomBytes(0x9320 + 1024 + 3000, 11);
    return s;
}

std::string Rec(int offBytes, uint64_t off, const std::string& data, const std::string& undo = "") {
    std::string s;
    Le(s, off, offBytes);
    s += char(data.size());
    return s + data + undo;
}
// The image's bytes at off (zeros past its end), as a record's kept original.
std::string At(const std::string& img, uint64_t off, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        if (off + i < img.size()) s[i] = img[size_t(off + i)];
    return s;
}
std::string Put(std::string img, uint64_t off, const std::string& data) {
    if (img.size() < off + data.size()) img.resize(size_t(off + data.size()), '\0');
    img.replace(size_t(off), data.size(), data);
    return img;
}
std::string Diz(const std::string& text, int lenBytes) {
    std::string s = "@BEGIN_FILE_ID.DIZ" + text + "@END_FILE_ID.DIZ";
    Le(s, text.size(), lenBytes);
    return s;
}
std::string Ppf2(uint64_t size, const std::string& block) {
    std::string s = ipk::PpfHead(2, "two");
    Le(s, size, 4);
    return s + block;
}
std::string Ppf3(uint8_t type, bool block, bool undo, const std::string& img) {
    std::string s = ipk::PpfHead(3, "three");
    s += char(type);
    s += char(block ? 1 : 0);
    s += char(undo ? 1 : 0);
    s += '\0';
    if (block) s += img.substr(type == 1 ? 0x80A0 : 0x9320, 1024);
    return s;
}

TEST(ImagePatchPpf, EachVersionMakesItsResult) {
    const std::string& o = Orig();
    const uint64_t end = o.size();
    const std::string block = o.substr(0x9320, 1024);
    struct Case {
        const char* what;
        std::string patch, result;
    };
    const Case cases[] = {
        {"1", ipk::PpfHead(1, "one") + Rec(4, 10, "abc") + Rec(4, 5000, "Z"), Put(Put(o, 10, "abc"), 5000, "Z")},
        {"1, a run", ipk::PpfHead(1, "one") + Rec(4, 20, "") + "z\x05", Put(o, 20, "zzzzz")},
        {"2", Ppf2(end, block) + Rec(4, 7, "hello"), Put(o, 7, "hello")},
        {"2 with text", Ppf2(end, block) + Rec(4, 7, "hi") + Diz("GAME FIX\r\n", 4), Put(o, 7, "hi")},
        {"3", Ppf3(0, true, true, o) + Rec(8, 100, "new!", At(o, 100, 4)), Put(o, 100, "new!")},
        {"3 with text", Ppf3(0, true, true, o) + Rec(8, 3, "q", At(o, 3, 1)) + Diz("by someone", 2), Put(o, 3, "q")},
        {"3, GI", Ppf3(1, true, false, o) + Rec(8, 0, "GI"), Put(o, 0, "GI")},
        {"3, no checks", Ppf3(0, false, false, o) + Rec(8, 9, "x") + Rec(8, 9, "y"), Put(o, 9, "y")},
        {"3, growth", Ppf3(0, true, true, o) + Rec(8, end + 5, "abc", std::string(3, '\0')),
         Put(o, end + 5, "abc")},
        {"3, no records", Ppf3(0, true, true, o), o},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyPpf, c.patch, o);
        EXPECT_TRUE(a.ok) << c.what << ": " << a.misfit.strReason;
        EXPECT_TRUE(a.result == c.result) << c.what;
    }
}

TEST(ImagePatchPpf, TheOriginalsSizeIsChecked) {
    const std::string& o = Orig();
    const ipk::Applied a = Apply(ApplyPpf, Ppf2(o.size() - 1, o.substr(0x9320, 1024)) + Rec(4, 1, "x"), o);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.misfit.bImageDiffers);
    EXPECT_TRUE(a.misfit.bSourceSizeKnown);
    EXPECT_EQ(a.misfit.nSourceSize, o.size() - 1);
    EXPECT_EQ(a.misfit.strReason, "此映像比补丁所针对的原版大 1 字节");
    EXPECT_TRUE(a.misfit.ranges.empty());
}

TEST(ImagePatchPpf, EveryPlaceThatDiffersIsNamed) {
    const std::string& o = Orig();
    std::string other = o;
    other[0x9320 + 500] ^= 1;  // in the block
    other[102] ^= 1;           // in two adjacent records
    other[106] ^= 1;
    other[5001] ^= 1;          // in a third, apart
    const std::string patch = Ppf3(0, true, true, o) + Rec(8, 100, "abcd", At(o, 100, 4)) +
                              Rec(8, 104, "efgh", At(o, 104, 4)) + Rec(8, 300, "same", At(o, 300, 4)) +
                              Rec(8, 5000, "ijk", At(o, 5000, 3));
    const ipk::Applied a = Apply(ApplyPpf, patch, other);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.misfit.bImageDiffers);
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{100, 8}, {5000, 3}, {0x9320, 1024}};
    EXPECT_EQ(a.misfit.ranges, want);
    EXPECT_EQ(a.misfit.strReason.rfind("字节 0x9320..0x971F 的校验块不同", 0), 0u) << a.misfit.strReason;

    // Without the block, the reason names the first record that differs and how many do.
    std::string blockOk = other;
    blockOk[0x9320 + 500] ^= 1;
    const ipk::Applied b = Apply(ApplyPpf, patch, blockOk);
    EXPECT_FALSE(b.ok);
    const std::vector<std::pair<uint64_t, uint64_t>> want2 = {{100, 8}, {5000, 3}};
    EXPECT_EQ(b.misfit.ranges, want2);
    EXPECT_NE(b.misfit.strReason.find("在字节 0x64..0x67 处(共 3 处)"), std::string::npos)
        << b.misfit.strReason;
}

TEST(ImagePatchPpf, TheGiBlockIsWhereGiImagesHaveIt) {
    const std::string& o = Orig();
    std::string other = o;
    other[0x80A0] ^= 1;
    const ipk::Applied a = Apply(ApplyPpf, Ppf3(1, true, false, o) + Rec(8, 1, "x"), other);
    EXPECT_FALSE(a.ok);
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{0x80A0, 1024}};
    EXPECT_EQ(a.misfit.ranges, want);
}

TEST(ImagePatchPpf, DamagedPatchesAreRefused) {
    const std::string& o = Orig();
    std::string badEncoding = Ppf3(0, false, false, o);
    badEncoding[5] = 1;
    struct Case {
        const char* what;
        std::string patch, reason;
    };
    const Case cases[] = {
        {"record cut short", Ppf3(0, false, true, o) + Rec(8, 1, "ab", "c"), "过早结束"},
        {"offset cut short", ipk::PpfHead(1, "one") + "\x01\x02", "过早结束"},
        {"run cut short", ipk::PpfHead(1, "one") + Rec(4, 20, "") + "z", "过早结束"},
        {"block cut short", Ppf2(o.size(), "abc"), "过早结束"},
        {"version and encoding disagree", badEncoding, "不一致"},
        {"unknown image type", Ppf3(7, false, false, o), "既不是 BIN 也不是 GI"},
        {"offset past any image", Ppf3(0, false, false, o) + Rec(8, uint64_t(1) << 50, "x"), "超出任何映像"},
        {"not PPF", "PPF50" + std::string(60, ' '), "开头不是"},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyPpf, c.patch, o);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_NE(a.misfit.strReason.find(c.reason), std::string::npos) << c.what << ": " << a.misfit.strReason;
        EXPECT_FALSE(a.misfit.bImageDiffers) << c.what;
        EXPECT_EQ(a.sizes, 0) << c.what;
    }
}

}  // namespace
