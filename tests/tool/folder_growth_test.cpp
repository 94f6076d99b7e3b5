// Folders that fill up grow: a thousand files into one folder one at a time and as one folder
// import, the root and a folder with sub-folders in every sector layout, each time checked with
// isoinfo, 7z, iso-read and pycdlib, the path tables and the "." and ".." records; the growth
// is one operation with the write that needed it, so one undo takes it all back.
#include <gtest/gtest.h>

#include "support/FolderLinks.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

// n small files NAME0000.BIN... in a new disk folder; the model gets them below isoDir.
fs::path MakeFiles(const fs::path& folder, const std::string& prefix, int n, zt::TreeModel& model,
                   const std::string& isoDir) {
    fs::create_directories(folder);
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.BIN", prefix.c_str(), i);
        const std::string data = zt::RandomBytes(size_t(1 + i % 700), uint32_t(i + 1));
        zt::WriteBytes(folder / name, data);
        model[isoDir + "/" + name] = data;
    }
    return folder;
}

void ExpectHoldsAndLinks(const fs::path& image, int mode, const zt::TreeModel& model, const fs::path& scratch,
                         const std::string& what) {
    (void)zt::ExpectImageHolds(image, mode, model, what, true);
    fs::create_directories(scratch);
    zt::ExpectFolderLinks(zt::PlainView(image, scratch), what);
}

uint32_t RootLba(const fs::path& image, int mode) {
    const std::string img = zt::ReadBytes(image);
    const size_t at = 16 * size_t(mode == 0 ? 2048 : 2352) + (mode == 0 ? 0 : mode == 1 ? 16 : 24) + 158;
    return uint32_t(uint8_t(img[at])) | uint32_t(uint8_t(img[at + 1])) << 8 | uint32_t(uint8_t(img[at + 2])) << 16;
}

TEST(FolderGrowth, ThousandFilesOneAtATimeAndAsOneFolderImport) {
    zt::TempDir dir;
    const fs::path image = zt::MakeSampleIso(dir.path());
    zt::TreeModel model = zt::SampleModel();
    const fs::path single = MakeFiles(dir / "single", "S", 1000, model, "/ONEBYONE");
    const fs::path bulk = MakeFiles(dir / "BULK", "B", 1000, model, "/BULK");
    model["/ONEBYONE"] = std::nullopt;
    model["/BULK"] = std::nullopt;
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        ASSERT_TRUE(tool.MakeDir("", "ONEBYONE")) << tool.GetErrorText();
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "S%04d.BIN", i);
            ASSERT_TRUE(tool.Import(single / name, "/ONEBYONE")) << name << ": " << tool.GetErrorText();
        }
        ASSERT_TRUE(tool.Import(bulk, "")) << tool.GetErrorText();
    }
    ExpectHoldsAndLinks(image, 0, model, dir / "view", "1000 files twice");
}

// The root has folders behind it and /PSP_GAME has two sub-folders: both move when full, so the
// volume descriptor's root record, the records in the parents and the sub-folders' ".." records
// must follow. Each folder's growth is one operation, so undo restores the image whole.
TEST(FolderGrowth, RootAndFolderWithSubFoldersMoveInEveryLayout) {
    zt::TempDir dir;
    zt::TreeModel added;
    const fs::path rootFiles = MakeFiles(dir / "root", "R", 45, added, "");
    const fs::path gameFiles = MakeFiles(dir / "PSP_GAME", "G", 80, added, "/PSP_GAME");
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("layout " + std::to_string(mode));
        const fs::path image = zt::MakeSampleIso(dir / ("m" + std::to_string(mode)), mode);
        zt::TreeModel model = zt::SampleModel();
        model.insert(added.begin(), added.end());
        const uint32_t rootBefore = RootLba(image, mode);
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        for (int i = 0; i < 45; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "R%04d.BIN", i);
            ASSERT_TRUE(tool.Import(rootFiles / name, "")) << name << ": " << tool.GetErrorText();
        }
        const std::string beforeGame = zt::ReadBytes(image);
        ASSERT_TRUE(tool.Import(gameFiles, "")) << tool.GetErrorText();  // fills the existing /PSP_GAME
        tool.Close();
        EXPECT_NE(RootLba(image, mode), rootBefore);
        ExpectHoldsAndLinks(image, mode, model, dir / ("view" + std::to_string(mode)), "grown");

        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        ASSERT_TRUE(tool.Undo()) << tool.GetErrorText();
        tool.Close();
        EXPECT_TRUE(zt::ReadBytes(image) == beforeGame) << "undo of the folder import";
    }
}

}  // namespace
