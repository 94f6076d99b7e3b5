// Whole-image patches end to end: patches made by xdelta3 itself (every secondary compressor)
// applied with `patch`, on an ISO, on a raw copy and on a CSO; a patch for another image is
// refused with the file that differs named and nothing changed; the dry run says what would
// change; undo takes a patch back. Results are compared with the bytes xdelta3 made.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

zt::CmdResult Xdelta(const std::string& args) { return zt::RunCmd("xdelta3 " + args); }

zt::CmdResult BlockImg(const std::string& args) {
    return zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/support/blockimg.py") +
                      " " + args);
}

using ct::EditFileInPlace;

// original.iso, and modified.iso: two files changed in place, one grown at the end (new file
// past the old end, so the image grows).
class ImagePatch : public ct::SharedDirSuite<ImagePatch> {
protected:
    static void SetUpTestSuite() {
        MakeDir();
        std::vector<zt::TreeItem> tree = zt::SampleTree();
        for (int i = 0; i < 6; ++i)
            tree.push_back({"PSP_GAME/USRDIR/PART" + std::to_string(i) + ".BIN", zt::RandomBytes(40000, 30 + i)});
        zt::WriteTree(Dir() / "tree", tree);
        zt::MakeIso(Dir() / "tree", Dir() / "original.iso");
        fs::copy_file(Dir() / "original.iso", Dir() / "modified.iso");
        EditFileInPlace(Dir() / "modified.iso", "/PSP_GAME/USRDIR/PART1.BIN", 100, "TRANSLATED TEXT");
        EditFileInPlace(Dir() / "modified.iso", "/PSP_GAME/USRDIR/PART4.BIN", 30000, zt::RandomBytes(5000, 99));
        std::string mod = zt::ReadBytes(Dir() / "modified.iso");
        mod += zt::RandomBytes(3 * 2048, 7);  // bytes behind the volume: the image grows
        zt::WriteBytes(Dir() / "modified.iso", mod);
        // Small windows, so that a wrong image is told file by file.
        for (const char* pSecondary : {"lzma", "djw", "fgk", "none"}) {
            const zt::CmdResult r = Xdelta(std::string("-e -f -W 16384 -S ") + pSecondary + " -s " +
                                           Q(Dir() / "original.iso") + " " + Q(Dir() / "modified.iso") + " " +
                                           Q(Dir() / (std::string(pSecondary) + ".xdelta")));
            ASSERT_EQ(r.code, 0) << r.err;
        }
    }
};

TEST_F(ImagePatch, XdeltaOfEverySecondaryCompressorGivesTheModifiedImage) {
    const std::string strModified = zt::ReadBytes(Dir() / "modified.iso");
    for (const char* pSecondary : {"lzma", "djw", "fgk", "none"}) {
        SCOPED_TRACE(pSecondary);
        Copy("original.iso", "work.iso");
        const zt::CmdResult r = Run(std::string("patch work.iso ") + pSecondary + ".xdelta");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(zt::ReadBytes(Dir() / "work.iso"), strModified);
    }
}

// The undo data holds what the patch overwrote: a few sectors, not the image.
TEST_F(ImagePatch, OnlyChangedSectorsAreWrittenAndUndoRestoresTheOriginal) {
    const fs::path work = Copy("original.iso", "undo.iso");
    ASSERT_EQ(Run("patch undo.iso djw.xdelta").code, 0);
    ASSERT_EQ(zt::ReadBytes(work), zt::ReadBytes(Dir() / "modified.iso"));
    const uintmax_t nUndo = fs::file_size(Dir() / "undo.iso.zolt-undo");
    EXPECT_LT(nUndo, 64u * 1024) << "the undo data of a 5 KB change";
    const zt::CmdResult r = Run("undo undo.iso");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(zt::ReadBytes(work), zt::ReadBytes(Dir() / "original.iso"));
}

TEST_F(ImagePatch, DryRunNamesTheChangedFilesAndWritesNothing) {
    const fs::path work = Copy("original.iso", "dry.iso");
    const zt::CmdResult r = Run("patch dry.iso none.xdelta --dry-run");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("/PSP_GAME/USRDIR/PART1.BIN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/PSP_GAME/USRDIR/PART4.BIN"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PART2.BIN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("image grows by 3 sectors"), std::string::npos) << r.out;
    EXPECT_EQ(zt::ReadBytes(work), zt::ReadBytes(Dir() / "original.iso"));
    const zt::CmdResult j = Run("patch dry.iso none.xdelta --dry-run --json");
    ASSERT_EQ(j.code, 0) << j.err;
    EXPECT_NE(j.out.find("\"image_grows_by\": 3"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"format\":"), std::string::npos) << j.out;
}

// A user's copy in which one file is not the one the patch was made for.
TEST_F(ImagePatch, APatchForAnotherImageIsRefusedNamingTheFile) {
    const fs::path work = Copy("original.iso", "other.iso");
    EditFileInPlace(work, "/PSP_GAME/USRDIR/PART2.BIN", 20000, "SOMEONE ELSE'S EDIT");
    const std::string strBefore = zt::ReadBytes(work);
    const zt::CmdResult r = Run("patch other.iso lzma.xdelta");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("PSP_GAME/USRDIR/PART2.BIN"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("PART1.BIN"), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(work), strBefore);
    EXPECT_FALSE(fs::exists(Dir() / "other.iso.zolt-undo"));
}

// A patch made for the ISO applies to the user's CSO: the CSO then holds the modified ISO.
TEST_F(ImagePatch, AnIsoPatchAppliesToTheCsoOfTheOriginal) {
    ASSERT_EQ(BlockImg("pack cso1 " + Q(Dir() / "original.iso") + " " + Q(Dir() / "work.cso")).code, 0);
    const zt::CmdResult r = Run("patch work.cso fgk.xdelta");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(BlockImg("unpack " + Q(Dir() / "work.cso") + " " + Q(Dir() / "work.cso.iso")).code, 0);
    EXPECT_EQ(zt::ReadBytes(Dir() / "work.cso.iso"), zt::ReadBytes(Dir() / "modified.iso"));
}

// A DAX image is never written: the patch is refused before it runs, the image unchanged.
TEST_F(ImagePatch, ADaxImageIsRefused) {
    ASSERT_EQ(BlockImg("pack dax " + Q(Dir() / "original.iso") + " " + Q(Dir() / "work.dax")).code, 0);
    const std::string strBefore = zt::ReadBytes(Dir() / "work.dax");
    const zt::CmdResult r = Run("patch work.dax djw.xdelta");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("DAX"), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(Dir() / "work.dax"), strBefore);
}

// On a raw image the patch is made for, and applied to, the raw file as it lies.
TEST_F(ImagePatch, ARawImageTakesAPatchOfItsRawFile) {
    zt::MakeRawCopy(Dir() / "original.iso", Dir() / "original.bin", 2);
    const std::string strMod = zt::ReadBytes(Dir() / "modified.iso");
    zt::WriteBytes(Dir() / "mod2048.iso", strMod);
    zt::MakeRawCopy(Dir() / "mod2048.iso", Dir() / "modified.bin", 2);
    ASSERT_EQ(Xdelta("-e -f -s " + Q(Dir() / "original.bin") + " " + Q(Dir() / "modified.bin") + " " +
                     Q(Dir() / "raw.xdelta")).code, 0);
    Copy("original.bin", "work.bin");
    const zt::CmdResult r = Run("patch work.bin raw.xdelta");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(zt::ReadBytes(Dir() / "work.bin"), zt::ReadBytes(Dir() / "modified.bin"));
}

// A patch made for the image without its update data, named for another disc: the refusal
// says the image is larger by the size of the update folder, and names both discs.
TEST_F(ImagePatch, ARefusalNamesTheCausesItCanTell) {
    std::vector<zt::TreeItem> tree = zt::SampleTree();
    for (zt::TreeItem& item : tree)
        if (item.path == "UMD_DATA.BIN") item.content = "ULJM-05047|0000000000000001|0001|G";
    zt::WriteTree(Dir() / "cause", tree);
    zt::MakeIso(Dir() / "cause", Dir() / "cause_orig.iso");
    tree.push_back({"PSP_GAME/SYSDIR/UPDATE/DATA.BIN", zt::RandomBytes(900000, 5)});
    zt::WriteTree(Dir() / "cause2", tree);
    zt::MakeIso(Dir() / "cause2", Dir() / "cause_update.iso");
    fs::copy_file(Dir() / "cause_orig.iso", Dir() / "cause_mod.iso", fs::copy_options::overwrite_existing);
    EditFileInPlace(Dir() / "cause_mod.iso", "/F1.BIN", 0, "X");
    ASSERT_EQ(Run("mkpatch cause_orig.iso cause_mod.iso ULUS-10041.bps --format bps --force").code, 0);
    const fs::path work = Copy("cause_update.iso", "cause_work.iso");
    const zt::CmdResult r = Run("patch cause_work.iso ULUS-10041.bps");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("exactly the size of PSP_GAME/SYSDIR/UPDATE"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ULUS10041"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ULJM05047"), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(work), zt::ReadBytes(Dir() / "cause_update.iso"));
}

TEST_F(ImagePatch, DamagedPatchesChangeNothing) {
    const std::string strPatch = zt::ReadBytes(Dir() / "none.xdelta");
    const struct {
        const char* pName;
        std::string bytes;
    } kCases[] = {
        {"cut", strPatch.substr(0, strPatch.size() / 2)},
        {"header only", strPatch.substr(0, 5)},
        {"flipped", [&] {
             std::string s = strPatch;
             s[s.size() - 40] ^= 0x55;
             return s;
         }()},
    };
    const fs::path work = Copy("original.iso", "damaged.iso");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        zt::WriteBytes(Dir() / "damaged.xdelta", c.bytes);
        const zt::CmdResult r = Run("patch damaged.iso damaged.xdelta");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(zt::ReadBytes(work), zt::ReadBytes(Dir() / "original.iso"));
    }
}

}  // namespace
