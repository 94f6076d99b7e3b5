// A folder import and the patch between the images before and after it write in one order, so
// applying that patch to the image as it was gives the imported image byte for byte: a team's
// modified image and the patched original hold every file on the same sectors.
#include <gtest/gtest.h>

#include <string>

#include "file/ZOLT_File.h"
#include "support/Fixtures.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

TEST(ImportOrder, PatchOfAFolderImportRebuildsTheSameImage) {
    zt::TempDir dir;
    const fs::path sample = zt::MakeSampleIso(dir.path(), 0);
    // Into the existing /PSP_GAME: files whose names sort differently by bytes and by lower
    // case ("_" lies between the two cases), enough of them to grow the folder, and files for
    // the existing sub-folders USRDIR and SYSDIR.
    std::vector<zt::TreeItem> tree{{"PSP_GAME", "", true}, {"PSP_GAME/USRDIR", "", true},
                                   {"PSP_GAME/SYSDIR", "", true}};
    const char* stems[] = {"a_b", "AB", "Zed", "mid_FILE", "B", "b_c_d", "LONG_NAME_NUMBER"};
    for (int i = 0; i < 60; ++i)
        tree.push_back({"PSP_GAME/" + std::string(stems[i % 7]) + std::to_string(i) + ".BIN",
                        zt::RandomBytes(size_t(100 + 900 * (i % 5)), uint32_t(500 + i))});
    for (const char* name : {"USRDIR/x_1.DAT", "USRDIR/X1.DAT", "USRDIR/new.bin", "SYSDIR/NEW_A.BIN", "SYSDIR/NEWA.BIN"})
        tree.push_back({std::string("PSP_GAME/") + name, zt::RandomBytes(3000, 600)});
    zt::WriteTree(dir / "disk", tree);

    const fs::path imported = dir / "imported.iso", patched = dir / "patched.iso";
    fs::copy_file(sample, imported);
    fs::copy_file(sample, patched);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(imported, true, 2)) << tool.GetErrorText();
        ASSERT_TRUE(tool.Import(dir / "disk" / "PSP_GAME", "")) << tool.GetErrorText();
    }
    {
        CUmdTool m, o;
        CZOLT_File patch;
        ASSERT_TRUE(m.Open(imported, false, 2)) << m.GetErrorText();
        ASSERT_TRUE(o.Open(sample, false, 2)) << o.GetErrorText();
        ASSERT_TRUE(patch.OpenFile(dir / "p.zopk", 4, 3));
        ASSERT_TRUE(m.CreatePatch(o, patch, true)) << m.GetErrorText();
    }
    {
        CUmdTool tool;
        CZOLT_File patch;
        int nDamaged = 0;
        ASSERT_TRUE(tool.Open(patched, true, 2)) << tool.GetErrorText();
        ASSERT_TRUE(patch.OpenFile(dir / "p.zopk", 1, 3));
        ASSERT_TRUE(tool.ApplyPatch(patch, nDamaged)) << tool.GetErrorText();
    }
    EXPECT_EQ(fs::file_size(imported), fs::file_size(patched));
    const zt::CmdResult cmp = zt::RunCmd("cmp " + zt::ShellQuote(imported.string()) + " " +
                                         zt::ShellQuote(patched.string()));
    EXPECT_EQ(cmp.code, 0) << cmp.out << cmp.err;
}

}  // namespace
