// A patch that adds many files to one folder: applying it grows the folder (it moves, since a
// folder follows it) and the result holds exactly the modified tree, with path tables and dot
// records right.
#include <gtest/gtest.h>

#include "PatchTestUtil.h"
#include "support/FolderLinks.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;

TEST(PatchGrowth, PatchAddingManyFilesGrowsTheFolder) {
    for (int mode : {0, 2}) {
        SCOPED_TRACE("layout " + std::to_string(mode));
        zt::TempDir dir;
        zt::TreeModel model = zt::SampleModel();
        const pt::Pair pair = pt::MakePair(dir.path(), mode, nullptr, [&](CUmdTool& tool, const fs::path& inputs) {
            const fs::path folder = inputs / "USRDIR";
            fs::create_directories(folder);
            for (int i = 0; i < 300; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "N%04d.BIN", i);
                const std::string data = zt::RandomBytes(size_t(1 + i * 13 % 3000), uint32_t(i + 5));
                zt::WriteBytes(folder / name, data);
                model[std::string("/PSP_GAME/USRDIR/") + name] = data;
            }
            ASSERT_TRUE(tool.Import(folder, "/PSP_GAME")) << tool.GetErrorText();  // fills USRDIR
        });
        const pt::Made made = pt::CreatePatchBytes(pair.original, pair.modified, true);
        ASSERT_TRUE(made.ok) << made.error;
        EXPECT_EQ(pt::ParsePatch(made.bytes).blocks.size(), 300u);
        const fs::path target = pt::CopyImage(pair.original, dir / "target.img");
        const pt::Applied applied = pt::ApplyPatchBytes(target, made.bytes, dir / "scratch");
        ASSERT_TRUE(applied.ok) << applied.error;
        (void)zt::ExpectImageHolds(target, mode, model, "patched", true);
        fs::create_directories(dir / "view");
        zt::ExpectFolderLinks(zt::PlainView(target, dir / "view"), "patched");
    }
}

}  // namespace
