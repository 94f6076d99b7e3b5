// zopk patches with per-file deltas (mkpatch --delta): small like a whole-image xdelta, yet they
// apply to an image of the same files laid out otherwise, where xdelta3 itself fails. A file
// that is not the delta's original is refused by name; a damaged or unknown record changes
// nothing. Results are read back with isoinfo.
#include <gtest/gtest.h>
#include <zlib.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBig[] = "/PSP_GAME/USRDIR/BIG.BIN";

using ct::EditFileInPlace;

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// original.iso: the sample tree with a 20 MB file; modified.iso: 100 bytes of it changed in
// place; other.iso: the same files as the original with one more in front of them, so that
// every later file lies elsewhere. d.zopk: the delta patch, full.zopk: the one without.
class DeltaPatch : public ct::SharedDirSuite<DeltaPatch> {
protected:
    static void SetUpTestSuite() {
        MakeDir();
        std::vector<zt::TreeItem> tree = zt::SampleTree();
        tree.push_back({std::string(kBig + 1), zt::RandomBytes(20000000, 41)});
        zt::WriteTree(Dir() / "tree", tree);
        zt::MakeIso(Dir() / "tree", Dir() / "original.iso");
        tree.push_back({"PSP_GAME/AAA_FIRST.BIN", zt::RandomBytes(300000, 42)});
        zt::WriteTree(Dir() / "tree2", tree);
        zt::MakeIso(Dir() / "tree2", Dir() / "other.iso");
        fs::copy_file(Dir() / "original.iso", Dir() / "modified.iso");
        EditFileInPlace(Dir() / "modified.iso", kBig, 12345678, std::string(100, 'Y'));
        ASSERT_EQ(Run("mkpatch original.iso modified.iso d.zopk --delta").code, 0);
        ASSERT_EQ(Run("mkpatch original.iso modified.iso full.zopk").code, 0);
    }
};

TEST_F(DeltaPatch, IsSmallAndAppliesToAnotherLayoutWhereXdeltaFails) {
    const std::string strPatch = zt::ReadBytes(Dir() / "d.zopk");
    EXPECT_LT(strPatch.size(), 64u * 1024);
    EXPECT_GT(fs::file_size(Dir() / "full.zopk"), 20000000u);
    EXPECT_EQ(strPatch.substr(16, 4), std::string("1.1\0", 4));
    EXPECT_EQ(zt::ReadBytes(Dir() / "full.zopk").substr(16, 4), std::string("1.0\0", 4));

    const fs::path work = Copy("other.iso", "work.iso");
    const zt::CmdResult r = Run("patch work.iso d.zopk");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(zt::IsoinfoRead(work, kBig), zt::IsoinfoRead(Dir() / "modified.iso", kBig));
    EXPECT_EQ(zt::IsoinfoRead(work, "/PSP_GAME/AAA_FIRST.BIN"), zt::IsoinfoRead(Dir() / "other.iso", "/PSP_GAME/AAA_FIRST.BIN"));
    // The same change as a whole-image xdelta fits the original's layout only.
    ASSERT_EQ(zt::RunCmd("xdelta3 -e -f -s " + Q(Dir() / "original.iso") + " " + Q(Dir() / "modified.iso") + " " +
                         Q(Dir() / "whole.xd")).code, 0);
    EXPECT_NE(zt::RunCmd("xdelta3 -d -f -s " + Q(Dir() / "other.iso") + " " + Q(Dir() / "whole.xd") + " " +
                         Q(Dir() / "xd_out.iso")).code, 0);
}

TEST_F(DeltaPatch, AnotherOriginalFileIsRefusedByName) {
    const fs::path work = Copy("other.iso", "wrong.iso");
    EditFileInPlace(work, kBig, 5, "NOT THE ORIGINAL");
    const std::string strBefore = zt::ReadBytes(work);
    const zt::CmdResult r = Run("patch wrong.iso d.zopk");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(std::string(kBig) + ") differs from the original the patch was made for"), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(work), strBefore);
}

// The delta's block: 533-byte header at 2088, then the 32-byte record head, then the VCDIFF.
TEST_F(DeltaPatch, DamagedOrUnknownRecordsChangeNothing) {
    const std::string strPatch = zt::ReadBytes(Dir() / "d.zopk");
    constexpr size_t kRecord = 2088 + 533;
    ASSERT_EQ(strPatch.substr(kRecord, 8), "ZOLTDLT1");
    auto reseal = [&](std::string s) {
        std::string head = s.substr(kRecord, 32);
        head.replace(28, 4, 4, '\0');
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(head.data()), 32));
        for (int i = 0; i < 4; ++i) s[kRecord + 28 + size_t(i)] = char(uint8_t(crc >> (8 * i)));
        EXPECT_EQ(Le32(s, kRecord + 28), crc);
        return s;
    };
    struct Case {
        const char* pName;
        std::string bytes;
        const char* pSays;
    };
    std::string flipped = strPatch;
    flipped[flipped.size() - 10] ^= 0x40;
    std::string unknown = strPatch;
    unknown.replace(kRecord, 8, "ZOLTDLT9");
    std::string badHead = strPatch;
    badHead[kRecord + 9] ^= 1;
    const Case kCases[] = {
        {"delta bytes", flipped, "difference record of this file is damaged"},
        {"unknown kind", reseal(unknown), "a record this program does not know"},
        {"record head", badHead, "record header is damaged"},
    };
    const fs::path work = Copy("original.iso", "damaged.iso");
    const std::string strBefore = zt::ReadBytes(work);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        zt::WriteBytes(Dir() / "damaged.zopk", c.bytes);
        const zt::CmdResult r = Run("patch damaged.iso damaged.zopk");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.pSays), std::string::npos) << r.err;
        EXPECT_EQ(zt::ReadBytes(work), strBefore);
    }
}

}  // namespace
