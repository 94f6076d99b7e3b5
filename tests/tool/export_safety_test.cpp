// Export never writes outside the folder it was given: a link already at a destination file is
// replaced, not followed; a link in place of a destination folder is refused; names from the
// image that are not one plain path component are refused; and a failed export leaves an
// existing disk file as it was, with no temporary file behind; nor does it replace an image
// that a program holds open.
#include <gtest/gtest.h>

#include <map>

#include "file/ZOLT_OutputFile.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zt::kSec;

// Every path below root, with file contents ("<dir>" for folders, "-> target" for links).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        const std::string rel = fs::relative(p, root).string();
        if (fs::is_symlink(fs::symlink_status(p)))
            out[rel] = "-> " + fs::read_symlink(p).string();
        else if (fs::is_directory(p))
            out[rel] = "<dir>";
        else
            out[rel] = zt::ReadBytes(p);
    }
    return out;
}

class ExportSafety : public ::testing::Test {
protected:
    void SetUp() override {
        image = zt::MakeSampleIso(dir.path());
        eboot = *zt::SampleModel().at("/PSP_GAME/SYSDIR/EBOOT.BIN");
        fs::create_directories(dir / "outside");
        zt::WriteBytes(dir / "outside/secret.txt", "keep me");
        fs::create_directories(dir / "dest");
        ASSERT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
    }
    zt::TempDir dir;
    fs::path image;
    std::string eboot;
    CUmdTool tool;
};

TEST_F(ExportSafety, LinkAtTheDestinationFileIsReplacedNotFollowed) {
    struct Case {
        const char* what;
        fs::path linkTarget;
    };
    for (const Case& c : {Case{"link to an outside file", dir / "outside/secret.txt"},
                          Case{"dangling link", dir / "outside/not_there.txt"},
                          Case{"link to an outside folder", dir / "outside"}}) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir / "dest/EBOOT.BIN";
        fs::remove(target);
        fs::create_symlink(c.linkTarget, target);
        const auto outside = Snapshot(dir / "outside");
        ASSERT_TRUE(tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN")) << tool.GetErrorText();
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
        EXPECT_TRUE(zt::ReadBytes(target) == eboot);
        EXPECT_EQ(Snapshot(dir / "outside"), outside);
        EXPECT_EQ(fs::directory_iterator(dir / "dest")->path().filename(), "EBOOT.BIN");  // no temporary left
    }
}

TEST_F(ExportSafety, HardLinkAtTheDestinationKeepsItsOtherName) {
    const fs::path target = dir / "dest/EBOOT.BIN";
    fs::create_hard_link(dir / "outside/secret.txt", target);
    ASSERT_TRUE(tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN")) << tool.GetErrorText();
    EXPECT_TRUE(zt::ReadBytes(target) == eboot);
    EXPECT_EQ(zt::ReadBytes(dir / "outside/secret.txt"), "keep me");
}

TEST_F(ExportSafety, LinkInPlaceOfADestinationFolderIsRefused) {
    struct Case {
        const char* what;
        fs::path link;       // made a link to dir/outside
        fs::path exportTo;   // ExportDir's destination
        std::string isoDir;
        std::string message;
    };
    const Case cases[] = {
        {"the destination folder itself", dir / "dest/game", dir / "dest/game", "/PSP_GAME",
         (dir / "dest/game").string() + "/\r\n创建文件夹失败"},
        {"a subfolder of the export", dir / "dest/game/SYSDIR", dir / "dest/game", "/PSP_GAME",
         (dir / "dest/game/SYSDIR").string() + "/\r\n创建文件夹失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "dest");
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(dir / "outside", c.link);
        const auto outside = Snapshot(dir / "outside");
        EXPECT_FALSE(tool.ExportDir(c.exportTo, c.isoDir));
        EXPECT_EQ(tool.GetErrorText(), c.message);
        EXPECT_EQ(Snapshot(dir / "outside"), outside);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
    }
}

// Names an image may hold but a disk folder must not take: the export refuses them before it
// writes anything, its destination folder included.
TEST_F(ExportSafety, NamesThatAreNotOnePathComponentAreRefused) {
    const std::string good = zt::ReadBytes(image);
    struct Case {
        std::string name;
        std::string shown;  // as the message names it
    };
    const Case cases[] = {{"..", ".."}, {".", "."}, {"A/B", "A/B"}, {"..\\X", "..\\X"},
                          {std::string("A\0B", 3), "A"}, {"/ETC", "/ETC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string img = good;
        const size_t at = size_t(zt::RecordLba(img, zt::RecordAt(img, "EMPTYDIR"))) * kSec;
        const uint32_t root = zt::GetLe32(img, zt::kPvd + 156 + 2);
        img.replace(at, kSec, zt::MakeDirSector(uint32_t(at / kSec), root, zt::MakeRecord(c.name, 0, 0, false)));
        const fs::path crafted = dir / "crafted.iso";
        zt::WriteBytes(crafted, img);
        CUmdTool t;
        ASSERT_TRUE(t.Open(crafted, false, 2)) << t.GetErrorText();
        fs::remove_all(dir / "dest");
        fs::create_directories(dir / "dest");
        const auto outside = Snapshot(dir.path() / "outside");
        EXPECT_FALSE(t.ExportDir(dir / "dest/out", "/EMPTYDIR"));
        EXPECT_EQ(t.GetErrorText(), "/EMPTYDIR/" + c.shown + "\r\n文件名不能用作磁盘文件名");
        EXPECT_EQ(Snapshot(dir / "dest"), (std::map<std::string, std::string>{}));
        EXPECT_EQ(Snapshot(dir / "outside"), outside);
    }
}

// An image cut short inside a file: the export fails, the disk file already there keeps its
// bytes and no temporary file stays behind.
TEST_F(ExportSafety, FailedExportKeepsTheExistingFile) {
    std::string img = zt::ReadBytes(image);
    const uint32_t lba = zt::RecordLba(img, zt::RecordAt(img, "DATA.BIN"));
    img.resize((lba + 2) * kSec);
    const fs::path cut = dir / "cut.iso";
    zt::WriteBytes(cut, img);
    CUmdTool t;
    ASSERT_TRUE(t.Open(cut, false, 2)) << t.GetErrorText();
    const fs::path target = dir / "dest/DATA.BIN";
    zt::WriteBytes(target, "the user's own file");
    EXPECT_FALSE(t.ExportFile(target, "/PSP_GAME/USRDIR", "DATA.BIN"));
    // The reason follows: the image file does not hold the file's data.
    EXPECT_EQ(t.GetErrorText(), target.string() + "\r\n导出文件失败\r\n文件的数据在ISO文件之外(从扇区 " +
                                    std::to_string(lba + 2) + " 起,ISO文件只有 " + std::to_string(lba + 2) +
                                    " 个扇区),无法读出");
    EXPECT_EQ(Snapshot(dir / "dest"), (std::map<std::string, std::string>{{"DATA.BIN", "the user's own file"}}));
}

// An image that a program holds open (here a second tool, as another zolt_umd would) is not
// replaced: that program's work would go on in a file without a name. Once closed, it is.
TEST_F(ExportSafety, DestinationHeldAsAnImageIsNotReplaced) {
    const fs::path target = dir / "dest/B.iso";
    fs::copy_file(image, target);
    const std::string before = zt::ReadBytes(target);
    for (bool bWrite : {true, false}) {
        SCOPED_TRACE(bWrite ? "held for writing" : "held for reading");
        CUmdTool holder;
        ASSERT_TRUE(holder.Open(target, bWrite, 2)) << holder.GetErrorText();
        EXPECT_FALSE(tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN"));
        EXPECT_EQ(tool.GetErrorText(), target.string() + "\r\n" + kZOLT_TargetHeldText);
        EXPECT_EQ(zt::ReadBytes(target), before);
        EXPECT_EQ(Snapshot(dir / "dest").size(), 1u) << "no temporary file stays behind";
        EXPECT_TRUE(holder.IsImageOpen());
    }
    EXPECT_TRUE(tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadBytes(target), eboot);
}

}  // namespace
