// Whole-image patches read by the program: IPS, UPS and BPS patches laid out by hand after
// their published layouts, applied to images held in memory; damaged patches and wrong images.
#include <gtest/gtest.h>

#include "ImagePatchKit.h"
#include "patch/ZOLT_PatchFormat.h"

namespace {

using namespace zolt::patch;
using ipk::Apply;
using ipk::Be;
using ipk::Le;
using ipk::Varint;

TEST(ImagePatchSniff, KnowsEachFormatByItsFirstBytes) {
    struct Case {
        std::string head;
        PatchKind kind;
    };
    const Case cases[] = {
        {std::string(kMagicText) + "1.0", PatchKind::kZopk},
        {std::string("\xD6\xC3\xC4\x00\x05", 5), PatchKind::kVcdiff},
        {"\xD6\xC3\xC4S", PatchKind::kVcdiff},
        {"\xD6\xC3\xC4\x01", PatchKind::kUnknown},
        {"\xD6\xC3\xC4", PatchKind::kUnknown},
        {"BPS1\x80", PatchKind::kBps},
        {"UPS1\x80", PatchKind::kUps},
        {"PATCHEOF", PatchKind::kIps},
        {"PPF10", PatchKind::kPpf},
        {"PPF20\x01", PatchKind::kPpf},
        {"PPF30\x02", PatchKind::kPpf},
        {"PPF40\x03", PatchKind::kUnknown},
        {"PPF3", PatchKind::kUnknown},
        {"PATC", PatchKind::kUnknown},
        {"", PatchKind::kUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SniffPatch(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.kind)
            << "head \"" << c.head << "\"";
    }
    EXPECT_STREQ(PatchKindName(PatchKind::kVcdiff), "xdelta (VCDIFF)");
    EXPECT_STREQ(PatchKindName(PatchKind::kPpf), "PPF");
}

// ---- IPS ----

std::string Ips(const std::string& records, const std::string& after = "") {
    return "PATCH" + records + "EOF" + after;
}
std::string IpsRecord(uint32_t off, const std::string& data) {
    std::string s;
    Be(s, off, 3);
    Be(s, data.size(), 2);
    return s + data;
}
std::string IpsRun(uint32_t off, uint16_t count, char value) {
    std::string s;
    Be(s, off, 3);
    Be(s, 0, 2);
    Be(s, count, 2);
    return s + value;
}
std::string Be24(uint32_t v) {
    std::string s;
    Be(s, v, 3);
    return s;
}

TEST(ImagePatchIps, RecordsRunsGrowthAndTruncation) {
    const std::string orig = "0123456789";
    struct Case {
        const char* what;
        std::string patch, result;
    };
    const Case cases[] = {
        {"record", Ips(IpsRecord(2, "ab")), "01ab456789"},
        {"run", Ips(IpsRun(5, 3, 'z')), "01234zzz89"},
        {"later record wins", Ips(IpsRecord(0, "AA") + IpsRecord(1, "B")), "AB23456789"},
        {"past the end", Ips(IpsRecord(12, "XY")), std::string("0123456789\0\0XY", 14)},
        {"run past the end", Ips(IpsRun(9, 3, 'r')), "012345678rrr"},
        {"truncated", Ips(IpsRecord(1, "Q"), Be24(4)), "0Q23"},
        {"truncation grows", Ips("", Be24(12)), std::string("0123456789\0\0", 12)},
        {"record cut by truncation", Ips(IpsRecord(8, "abcd"), Be24(9)), "01234567a"},
        {"no records", Ips(""), orig},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyIps, c.patch, orig);
        EXPECT_TRUE(a.ok) << c.what << ": " << a.misfit.strReason;
        EXPECT_EQ(a.result, c.result) << c.what;
        EXPECT_EQ(a.sizes, 1) << c.what;
    }
}

TEST(ImagePatchIps, DamagedPatchesChangeNothing) {
    const std::string orig = "0123456789";
    struct Case {
        const char* what;
        std::string patch, reason;
    };
    const Case cases[] = {
        {"not IPS", "PATCX" + IpsRecord(0, "a") + "EOF", "开头不是"},
        {"cut in a record", "PATCH" + IpsRecord(2, "abcde").substr(0, 7), "过早结束"},
        {"cut in a run", "PATCH" + IpsRun(2, 4, 'x').substr(0, 6), "过早结束"},
        {"no end marker", "PATCH" + IpsRecord(2, "ab"), "过早结束"},
        {"bytes after the end", Ips(IpsRecord(2, "ab"), "ab"), "多余的字节"},
        {"empty", "", "开头不是"},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyIps, c.patch, orig);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_NE(a.misfit.strReason.find(c.reason), std::string::npos) << c.what << ": " << a.misfit.strReason;
        EXPECT_FALSE(a.misfit.bImageDiffers) << c.what;
        EXPECT_EQ(a.sizes, 0) << c.what;
        EXPECT_EQ(a.result, orig) << c.what;
    }
}

// ---- UPS ----

TEST(ImagePatchUps, MakesTheResultOfEachPair) {
    const std::string base = zt::RandomBytes(1000, 7);
    std::string changed = base, grown = base + "tail!", shrunk = base.substr(0, 996);
    changed[0] ^= 1;
    changed[500] ^= 0xFF;
    changed[501] ^= 0x10;
    changed[999] ^= 2;
    grown[3] ^= 4;
    shrunk[10] ^= 8;
    // More than a piece: the unchanged bytes between hunks are summed in pieces.
    const std::string big = zt::RandomBytes(300000, 8);
    std::string bigChanged = big;
    bigChanged[0] ^= 1;
    bigChanged[150000] ^= 1;
    bigChanged[299999] ^= 1;
    struct Case {
        const char* what;
        std::string src, dst;
    };
    const Case cases[] = {
        {"same size", base, changed}, {"grown", base, grown},        {"shrunk", base, shrunk},
        {"identical", base, base},    {"big", big, bigChanged},      {"from nothing", "", "abc"},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyUps, ipk::UpsPatch(c.src, c.dst), c.src);
        EXPECT_TRUE(a.ok) << c.what << ": " << a.misfit.strReason;
        EXPECT_TRUE(a.result == c.dst) << c.what;
    }
}

// UPS1, sizes, hunks and the two image checksums as given, sealed with the patch's own.
std::string UpsRaw(const std::string& body, uint32_t srcCrc, uint32_t dstCrc) {
    std::string s = "UPS1" + body;
    Le(s, srcCrc, 4);
    Le(s, dstCrc, 4);
    ipk::SealCrc(s);
    return s;
}

TEST(ImagePatchUps, DamageAndWrongImagesAreToldApart) {
    const std::string src = "the original image bytes", dst = "the patched! image bytes";
    const std::string good = ipk::UpsPatch(src, dst);
    std::string flipped = good;
    flipped[8] ^= 0x40;
    std::string wrongResult = good.substr(0, good.size() - 8);
    Le(wrongResult, pt::BitCrc32(dst) ^ 1, 4);
    ipk::SealCrc(wrongResult);
    const uint32_t crc4 = pt::BitCrc32("abcd");
    struct Case {
        const char* what;
        std::string patch, image, reason;
        bool differs;
    };
    const Case cases[] = {
        {"flipped byte", flipped, src, "UPS 补丁已损坏: 校验和不符", false},
        {"cut short", good.substr(0, 10), src, "已损坏", false},
        {"not UPS", "UPS2" + good.substr(4), src, "开头不是", false},
        {"number too large", UpsRaw(std::string(11, '\0'), 0, 0), src, "太大", false},
        {"hunk past both ends", UpsRaw(Varint(4) + Varint(4) + Varint(10) + "\x01" + '\0', crc4, crc4), "abcd",
         "末尾之后", false},
        {"hunk without end", UpsRaw(Varint(4) + Varint(4) + Varint(0) + "\x01\x02", crc4, crc4), "abcd", "没有结尾",
         false},
        {"result checksum", wrongResult, src, "结果的校验和不符", false},
        {"other image", good, "the 0riginal image bytes", "校验和不同", true},
        {"longer image", good, src + "xyz", "大 3 字节", true},
        {"shorter image", good, src.substr(1), "小 1 字节", true},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyUps, c.patch, c.image);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_NE(a.misfit.strReason.find(c.reason), std::string::npos) << c.what << ": " << a.misfit.strReason;
        EXPECT_EQ(a.misfit.bImageDiffers, c.differs) << c.what;
        if (c.differs) {
            EXPECT_TRUE(a.misfit.bSourceSizeKnown) << c.what;
            EXPECT_EQ(a.misfit.nSourceSize, src.size()) << c.what;
        }
    }
}

// ---- BPS ----

using Acts = std::vector<ipk::BpsAction>;

std::string Bps(const std::string& src, const Acts& acts) {
    const std::string dst = ipk::RunBps(src, acts);
    return ipk::BpsPatch(src, dst.size(), "", ipk::BpsActions(acts), dst);
}

TEST(ImagePatchBps, EachActionMakesItsBytes) {
    const std::string src = "The quick brown fox jumps over the lazy dog";
    struct Case {
        const char* what;
        Acts acts;
    };
    const Case cases[] = {
        {"source read", {{0, 43, ""}}},
        {"target read", {{1, 5, "hello"}}},
        {"source copy back and forth", {{2, 5, "", 10}, {2, 3, "", -15}, {2, 4, "", 30}}},
        {"target copy, apart", {{1, 6, "abcdef"}, {3, 6, "", 0}, {3, 2, "", -6}}},
        {"target copy, a run", {{1, 1, "x"}, {3, 40, "", 0}}},
        {"target copy, a pattern", {{1, 3, "abc"}, {3, 20, "", 0}, {0, 2, ""}}},
        {"mixed", {{0, 4, ""}, {1, 4, "slow"}, {2, 6, "", 9}, {3, 3, "", 1}, {1, 1, "!"}, {3, 5, "", -4}}},
        {"empty result", {}},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyBps, Bps(src, c.acts), src);
        EXPECT_TRUE(a.ok) << c.what << ": " << a.misfit.strReason;
        EXPECT_EQ(a.result, ipk::RunBps(src, c.acts)) << c.what;
    }
}

TEST(ImagePatchBps, LongCopiesGoInPiecesAndRepeatCorrectly) {
    const std::string src = zt::RandomBytes(200000, 3);
    const Acts acts = {
        {1, 1, "x"},            // a byte, then a run of it longer than a piece
        {3, 300000, "", 0},
        {2, 200000, "", 0},     // the whole original
        {3, 250000, "", -300000},  // from far behind: no overlap
        {3, 300000, "", 300001},   // overlapping, from further behind than a piece
    };
    std::string patch = Bps(src, acts);
    auto f = ipk::File(patch);
    ipk::MemImage img(src);
    ipk::MemSink out(src);
    PatchMisfit misfit;
    ASSERT_TRUE(ApplyBps(*f, img, out, misfit)) << misfit.strReason;
    EXPECT_TRUE(out.bytes == ipk::RunBps(src, acts));
    EXPECT_LT(out.writes, 100);  // not a call per byte
}

// A BPS patch of the given body after the magic, sealed with the given image checksums.
std::string BpsRaw(const std::string& body, uint32_t srcCrc, uint32_t dstCrc) {
    std::string s = "BPS1" + body;
    Le(s, srcCrc, 4);
    Le(s, dstCrc, 4);
    ipk::SealCrc(s);
    return s;
}

TEST(ImagePatchBps, DamageAndWrongImagesAreToldApart) {
    const std::string src = "abcdefgh";
    const uint32_t crc = pt::BitCrc32(src);
    const Acts acts = {{0, 4, ""}, {1, 2, "XY"}, {2, 2, "", 6}};
    const std::string good = Bps(src, acts);
    std::string flipped = good;
    flipped[6] ^= 1;
    const std::string sizes8 = Varint(8) + Varint(8) + Varint(0);
    auto act = [](int kind, uint64_t len) { return Varint((len - 1) << 2 | uint64_t(kind)); };
    struct Case {
        const char* what;
        std::string patch, image, reason;
        bool differs;
    };
    const Case cases[] = {
        {"flipped byte", flipped, src, "BPS 补丁已损坏: 校验和不符", false},
        {"cut short", good.substr(0, 8), src, "已损坏", false},
        {"number too large", BpsRaw(std::string(12, '\0'), crc, 0), src, "太大", false},
        {"metadata past the end", BpsRaw(Varint(8) + Varint(8) + Varint(99), crc, 0), src, "过早结束", false},
        {"huge result", BpsRaw(Varint(8) + Varint(uint64_t(1) << 40) + Varint(0), crc, 0), src, "会做出", false},
        {"reads past the original", BpsRaw(Varint(8) + Varint(9) + Varint(0) + act(0, 9), crc, 0), src,
         "读到了原版的末尾之后", false},
        {"writes past the result", BpsRaw(sizes8 + act(0, 4) + act(1, 5) + "12345", crc, 0), src,
         "写到了结果的末尾之后", false},
        {"stops early", BpsRaw(sizes8 + act(0, 4), crc, 0), src, "结果还没完整", false},
        {"copy before the original", BpsRaw(sizes8 + act(2, 1) + Varint(3), crc, 0), src, "起点在可复制的字节之外",
         false},
        {"copy past the original", BpsRaw(sizes8 + act(2, 3) + Varint(12), crc, 0), src, "起点在可复制的字节之外",
         false},
        {"copy of bytes not made", BpsRaw(sizes8 + act(1, 1) + "a" + act(3, 1) + Varint(2), crc, 0), src,
         "起点在可复制的字节之外", false},
        {"result checksum", BpsRaw(sizes8 + act(0, 8), crc, crc ^ 1), src, "结果的校验和不符", false},
        {"other image", good, "abcdefgX", "校验和不同", true},
        {"longer image", good, src + "ij", "大 2 字节", true},
    };
    for (const Case& c : cases) {
        const ipk::Applied a = Apply(ApplyBps, c.patch, c.image);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_NE(a.misfit.strReason.find(c.reason), std::string::npos) << c.what << ": " << a.misfit.strReason;
        EXPECT_EQ(a.misfit.bImageDiffers, c.differs) << c.what;
        if (c.differs) {
            EXPECT_EQ(a.misfit.nSourceSize, src.size()) << c.what;
        }
    }
}

TEST(ImagePatchBps, AnImageThatCannotBeReadIsNotCalledWrong) {
    const std::string src = zt::RandomBytes(5000, 4);
    auto f = ipk::File(Bps(src, {{0, 5000, ""}}));
    ipk::MemImage img(src);
    img.failFrom = 4000;
    img.failTo = 4001;
    ipk::MemSink out(src);
    PatchMisfit misfit;
    EXPECT_FALSE(ApplyBps(*f, img, out, misfit));
    EXPECT_EQ(misfit.strReason, "无法读取映像");
    EXPECT_FALSE(misfit.bImageDiffers);
}

// ---- What a patch says about itself ----

TEST(ImagePatchInfo, HeadersGiveKindSizesAndText) {
    const std::string src = "abcdefgh";
    std::string ppf2 = ipk::PpfHead(2, "My Game (E) fix");
    Le(ppf2, 123456, 4);
    ppf2 += std::string(1024, 'b');
    std::string zopk(2088, '\0');
    memcpy(zopk.data(), kMagicText, 16);
    struct Case {
        const char* what;
        std::string patch;
        PatchKind kind;
        bool srcKnown;
        uint64_t srcSize;
        bool dstKnown;
        uint64_t dstSize;
        std::string meta;
    };
    const Case cases[] = {
        {"BPS", ipk::BpsPatch(src, 3, "<name>Game</name>", Varint(2 << 2 | 1) + "abc", "abc"), PatchKind::kBps, true,
         8, true, 3, "<name>Game</name>"},
        {"UPS", ipk::UpsPatch(src, "abcdefghij"), PatchKind::kUps, true, 8, true, 10, ""},
        {"IPS", Ips(IpsRecord(1, "x")), PatchKind::kIps, false, 0, false, 0, ""},
        {"IPS cut", Ips("", Be24(77)), PatchKind::kIps, false, 0, true, 77, ""},
        {"PPF 2", ppf2, PatchKind::kPpf, true, 123456, false, 0, "My Game (E) fix"},
        {"PPF 3", ipk::PpfHead(3, "three") + std::string("\0\0\0\0", 4), PatchKind::kPpf, false, 0, false, 0,
         "three"},
        {"zopk", zopk, PatchKind::kZopk, false, 0, false, 0, ""},
        // What `xdelta3 -e -s a.bin b.bin` wrote for one byte changed (lzma secondary), with the
        // application header it writes: the names the patch was made from.
        {"VCDIFF",
         std::string("\xD6\xC3\xC4\x00\x05\x02\x0D", 7) + "b.bin//a.bin/" +
             std::string("\x04\x0B\x01\x00\x01\x01\x00\x00\x7A\x00\x7A\x79\x02", 13),
         PatchKind::kVcdiff, false, 0, false, 0, "b.bin//a.bin/"},
    };
    for (const Case& c : cases) {
        auto f = ipk::File(c.patch);
        PatchInfo info;
        std::string err;
        ASSERT_TRUE(ReadPatchInfo(*f, info, err)) << c.what << ": " << err;
        EXPECT_EQ(info.kind, c.kind) << c.what;
        EXPECT_EQ(info.bSourceSizeKnown, c.srcKnown) << c.what;
        EXPECT_EQ(info.nSourceSize, c.srcSize) << c.what;
        EXPECT_EQ(info.bTargetSizeKnown, c.dstKnown) << c.what;
        EXPECT_EQ(info.nTargetSize, c.dstSize) << c.what;
        EXPECT_EQ(info.strMeta, c.meta) << c.what;
    }
}

TEST(ImagePatchInfo, UnknownOrDamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::string patch, error;
    };
    const Case cases[] = {
        {"text", "hello, world", "不是本程序认识的补丁"},
        {"empty", "", "不是本程序认识的补丁"},
        {"BPS cut in its sizes", "BPS1" + std::string(12, '\0'), "BPS 补丁已损坏"},
        {"UPS without footer", "UPS1\x80\x80", "UPS 补丁已损坏"},
        {"PPF cut in its header", ipk::PpfHead(2, "x").substr(0, 40), "PPF 补丁已损坏: 过早结束"},
        {"PPF 2 cut in its block", ipk::PpfHead(2, "x") + std::string(100, 'b'), "PPF 补丁已损坏"},
        {"IPS without end", "PATCH" + IpsRecord(0, "a"), "IPS 补丁已损坏"},
    };
    for (const Case& c : cases) {
        auto f = ipk::File(c.patch);
        PatchInfo info;
        std::string err;
        EXPECT_FALSE(ReadPatchInfo(*f, info, err)) << c.what;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
    }
}

}  // namespace
