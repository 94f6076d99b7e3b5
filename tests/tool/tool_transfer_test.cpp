// Import, export, replace and import at an offset through the tool object: their results seen
// by isoinfo, 7z and iso-read, and the texts of their failure tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <cstring>

#include "file/ZOLT_memFile.h"
#include "support/ErrorText.h"
#include "support/FailingIo.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zt::kSec;

const std::string kCore = "iso/ZOLT_ISO_BASE";

struct Work {
    zt::TempDir dir;
    fs::path image;
    zt::TreeModel model = zt::SampleModel();
    CUmdTool tool;
    explicit Work(int mode = 0) : image(zt::MakeSampleIso(dir.path(), mode)) {
        EXPECT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
    }
    fs::path Disk(const std::string& rel, const std::string& content) {
        const fs::path p = dir / "disk" / rel;
        fs::create_directories(p.parent_path());
        zt::WriteBytes(p, content);
        return p;
    }
    void Check(const std::string& what, bool pycdlib = true) {
        tool.Close();
        (void)zt::ExpectImageHolds(image, zt::DetectRawMode(image), model, what, pycdlib);
        CUmdTool again;
        EXPECT_TRUE(again.Open(image, false, 2)) << again.GetErrorText();
    }
};

class Import : public ::testing::TestWithParam<int> {};

TEST_P(Import, FilesAndFoldersLandAsOutsideReadersSeeThem) {
    Work w(GetParam());
    const std::string eboot = zt::RandomBytes(7000, 11);
    const fs::path e = w.Disk("EBOOT.BIN", eboot);
    ASSERT_TRUE(w.tool.Import(e, "PSP_GAME/SYSDIR")) << w.tool.GetErrorText();  // replaces
    w.model["/PSP_GAME/SYSDIR/EBOOT.BIN"] = eboot;
    // A name differing only in case replaces the file and keeps the name on disc.
    const std::string lower = zt::RandomBytes(2500, 12);
    ASSERT_TRUE(w.tool.Import(w.Disk("lower/eboot.bin", lower), "PSP_GAME/SYSDIR")) << w.tool.GetErrorText();
    w.model["/PSP_GAME/SYSDIR/EBOOT.BIN"] = lower;
    const fs::path n = w.Disk("NEW_1.BIN", "new");
    ASSERT_TRUE(w.tool.Import(n, "/PSP_GAME/SYSDIR/")) << w.tool.GetErrorText();  // adds
    w.model["/PSP_GAME/SYSDIR/NEW_1.BIN"] = "new";

    // A folder with a subfolder, an empty folder and an empty file; imported twice (the second
    // time every folder exists and every file is replaced).
    for (const auto& [rel, content] : std::vector<std::pair<std::string, std::string>>{
             {"GAME2/A.BIN", zt::RandomBytes(3000, 1)},
             {"GAME2/SUB/B.BIN", zt::RandomBytes(5000, 2)},
             {"GAME2/SUB/Z.BIN", ""}})
        w.Disk(rel, content);
    fs::create_directories(w.dir / "disk/GAME2/EMPTY");
    ASSERT_TRUE(w.tool.Import(w.dir / "disk/GAME2/", "")) << w.tool.GetErrorText();
    w.Disk("GAME2/A.BIN", "second");
    ASSERT_TRUE(w.tool.ImportDir(w.dir / "disk/GAME2//", "/")) << w.tool.GetErrorText();
    w.model["/GAME2"] = std::nullopt;
    w.model["/GAME2/A.BIN"] = "second";
    w.model["/GAME2/SUB"] = std::nullopt;
    w.model["/GAME2/SUB/B.BIN"] = zt::RandomBytes(5000, 2);
    w.model["/GAME2/SUB/Z.BIN"] = "";
    w.model["/GAME2/EMPTY"] = std::nullopt;
    // pycdlib fails on folders missing from the path tables (the program never rewrites them);
    // isoinfo, 7z and iso-read walk the records.
    w.Check("import", false);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Import, ::testing::Values(0, 1, 2));

TEST(ImportFailures, TextsOfTheFailureTable) {
    Work w;
    const std::string before = zt::ReadBytes(w.image);
    const fs::path good = w.Disk("OK.BIN", "ok");
    fs::create_directories(w.dir / "disk/BAD");
    w.tool.SetError("previous");
    EXPECT_FALSE(w.tool.Import("EBOOT.BIN", ""));  // no separator at all
    EXPECT_EQ(w.tool.GetErrorText(), "previous");
    // A path at the top of the disk ("/etc") is taken like any other.
    EXPECT_FALSE(w.tool.Import("/ZOLT_NO_SUCH.BIN", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "/ZOLT_NO_SUCH.BIN\r\n文件不存在");
    const fs::path missing = w.dir / "disk/NONE.BIN";
    EXPECT_FALSE(w.tool.Import(missing, ""));
    EXPECT_EQ(w.tool.GetErrorText(), missing.string() + "\r\n文件不存在");
    const fs::path blank = w.Disk("A B.BIN", "x");
    EXPECT_FALSE(w.tool.Import(blank, ""));
    EXPECT_EQ(w.tool.GetErrorText(), "A B.BIN\r\n文件名只能用 字母 数字 点 下划线");
    EXPECT_FALSE(w.tool.Import(good, "/NOPE"));
    EXPECT_EQ(w.tool.GetErrorText(), "/NOPE\r\nISO路径错误?\r\n" + w.tool.GetImageError());
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "没找到文件");
    const fs::path asFolder = w.Disk("EMPTYDIR", "x");
    EXPECT_FALSE(w.tool.Import(asFolder, ""));
    EXPECT_EQ(w.tool.GetErrorText(), asFolder.string() + "\r\n写文件到ISO出错\r\n" + w.tool.GetImageError());
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "不能写目录");

    fs::create_directories(w.dir / "disk/F1.BIN");  // a folder named like an image file
    EXPECT_FALSE(w.tool.Import(w.dir / "disk/F1.BIN", ""));
    EXPECT_EQ(w.tool.GetErrorText().rfind("F1.BIN\r\n创建目录失败\r\n", 0), 0u) << w.tool.GetErrorText();
    fs::create_directories(w.dir / "disk/MY DIR");
    EXPECT_FALSE(w.tool.ImportDir(w.dir / "disk/MY DIR", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "MY DIR\r\n目录名只能用 字母 数字 点 下划线");
    EXPECT_FALSE(w.tool.ImportDir("/", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "/\r\n目录路径错误");
    EXPECT_FALSE(w.tool.ImportDir("/ZOLT_NO_SUCH_DIR", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "/ZOLT_NO_SUCH_DIR\r\n读取文件夹失败\r\n" +
                                         std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_FALSE(w.tool.MakeDir("/NOPE", "X"));
    EXPECT_EQ(w.tool.GetErrorText(), "/NOPE\r\nISO路径错误?");
    // A disk path ending in ".." names a folder "..", which is never created in an image.
    EXPECT_FALSE(w.tool.Import(w.dir / "disk/BAD/..", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "..\r\n目录名只能用 字母 数字 点 下划线");
    EXPECT_FALSE(w.tool.MakeDir("", "."));
    EXPECT_EQ(w.tool.GetErrorText(), ".\r\n目录名只能用 字母 数字 点 下划线");
    CZOLT_memFile dots;
    EXPECT_FALSE(w.tool.PutFile(dots, "SRC", "..", "", 0, true, nullptr));
    EXPECT_EQ(w.tool.GetErrorText(), "..\r\n文件名只能用 字母 数字 点 下划线");
    EXPECT_FALSE(w.tool.MakeDir("", ""));
    EXPECT_EQ(w.tool.GetErrorText().rfind("\r\n创建目录失败\r\n", 0), 0u) << w.tool.GetErrorText();
    EXPECT_TRUE(zt::ReadBytes(w.image) == before) << "a refused import changed the image";

    // A folder whose entries include a bad name stops there with the name-rule text, and the
    // folder made before it is rolled back with the rest of the import.
    fs::create_directories(w.dir / "disk/BAD");
    w.Disk("BAD/X Y.BIN", "x");
    EXPECT_FALSE(w.tool.Import(w.dir / "disk/BAD", ""));
    EXPECT_EQ(w.tool.GetErrorText(), "X Y.BIN\r\n文件名只能用 字母 数字 点 下划线\r\n本次操作已撤回,ISO未改变");
    ListEntry e;
    EXPECT_FALSE(w.tool.GetEntryInfo("", "BAD", e));
    EXPECT_TRUE(zt::ReadBytes(w.image) == before) << "a failed folder import changed the image";
}

// A folder import does not follow links to folders (a link back up the tree would nest copies
// without end); links to files bring the file's bytes; a folder named on the command line is
// followed even when it is a link.
TEST(ImportFolders, LinksToFoldersAreNotFollowed) {
    Work w;
    const std::string a = zt::RandomBytes(3000, 21), b = zt::RandomBytes(100, 22);
    w.Disk("LINKS/A.BIN", a);
    w.Disk("LINKS/SUB/B.BIN", b);
    fs::create_directory_symlink("..", w.dir / "disk/LINKS/UP");
    fs::create_directory_symlink("SUB", w.dir / "disk/LINKS/SUB2");
    fs::create_symlink("A.BIN", w.dir / "disk/LINKS/FL.BIN");
    fs::create_directory_symlink("LINKS/SUB", w.dir / "disk/TOSUB");
    ASSERT_TRUE(w.tool.Import(w.dir / "disk/LINKS", "")) << w.tool.GetErrorText();
    ASSERT_TRUE(w.tool.Import(w.dir / "disk/TOSUB", "")) << w.tool.GetErrorText();
    w.model["/LINKS"] = std::nullopt;
    w.model["/LINKS/A.BIN"] = a;
    w.model["/LINKS/FL.BIN"] = a;
    w.model["/LINKS/SUB"] = std::nullopt;
    w.model["/LINKS/SUB/B.BIN"] = b;
    w.model["/TOSUB"] = std::nullopt;
    w.model["/TOSUB/B.BIN"] = b;
    w.Check("links", false);
}

// An entry of a disk folder that cannot even be looked at fails the import with the system's
// reason, and the import is rolled back. Here the path grows past the system's limit deep
// inside the tree.
TEST(ImportFolders, EntryThatCannotBeReadFailsWithItsReason) {
    Work w;
    const std::string before = zt::ReadBytes(w.image);
    const std::string name(31, 'D');  // the longest folder name an image takes
    const fs::path top = w.dir / "disk/DEEP";
    fs::create_directories(top);
    // Made with relative steps: no single call sees the whole path.
    const zt::CmdResult r = zt::RunCmd("/usr/bin/python3 -c 'import os, sys\n"
                                       "os.chdir(sys.argv[1])\n"
                                       "for i in range(140): os.mkdir(sys.argv[2]); os.chdir(sys.argv[2])\n"
                                       "open(\"F.BIN\", \"w\").write(\"x\")' " +
                                       zt::ShellQuote(top.string()) + " " + name);
    ASSERT_EQ(r.code, 0) << r.err;
    fs::path tooLong = top;
    while (tooLong.string().size() < PATH_MAX) tooLong /= name;
    EXPECT_FALSE(w.tool.Import(top, ""));
    EXPECT_EQ(w.tool.GetErrorText(), tooLong.string() + "\r\n读取文件信息失败\r\n" +
                                         std::make_error_code(std::errc::filename_too_long).message() +
                                         "\r\n本次操作已撤回,ISO未改变");
    EXPECT_TRUE(zt::ReadBytes(w.image) == before) << "a failed folder import changed the image";
    (void)zt::RunCmd("rm -rf " + zt::ShellQuote(top.string()));  // deeper than the path limit
}

// A source whose size is out of range never reaches the image.
class SizedSource : public CZOLT_memFile {
public:
    explicit SizedSource(int64_t n) : m_n(n) {}
    int64_t GetFileSize() override { return m_n; }

private:
    int64_t m_n;
};

TEST(ImportFailures, SizeAndDateOfPutFile) {
    Work w;
    const std::string before = zt::ReadBytes(w.image);
    for (int64_t n : {int64_t(2147483648LL), int64_t(-1)}) {
        SizedSource src(n);
        EXPECT_FALSE(w.tool.PutFile(src, "SRC", "X.BIN", "", 0, true, nullptr));
        EXPECT_EQ(w.tool.GetErrorText(), "SRC\r\n文件大小错误");
    }
    // The largest size passes the check and reaches the image core, which cannot grow a
    // read-only image for it.
    {
        ASSERT_TRUE(w.tool.Open(w.image, false, 2));
        SizedSource src(2147483647);
        EXPECT_FALSE(w.tool.PutFile(src, "SRC", "X.BIN", "", 0, true, nullptr));
        EXPECT_EQ(w.tool.GetErrorText(), "SRC\r\n写文件到ISO出错\r\n" + w.tool.GetImageError());
        EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "ISO空间不足,尝试扩容ISO失败");
        ASSERT_TRUE(w.tool.Open(w.image, true, 2));
    }
    EXPECT_TRUE(zt::ReadBytes(w.image) == before);
    CZOLT_memFile src;
    ASSERT_EQ(src.Write("abc", 3), 3u);
    ASSERT_TRUE(src.Seek(0));
    const uint8_t when[7] = {110, 2, 3, 4, 5, 6, 8};
    ASSERT_TRUE(w.tool.PutFile(src, "SRC", "DATED.BIN", "/PSP_GAME", 0, true, when)) << w.tool.GetErrorText();
    ListEntry e;
    ASSERT_TRUE(w.tool.GetEntryInfo("/PSP_GAME", "DATED.BIN", e));
    EXPECT_EQ(std::memcmp(e.m_RecordTime, when, 7), 0);
    w.model["/PSP_GAME/DATED.BIN"] = "abc";
    w.Check("dated");
}

class ReplaceAndOffset : public ::testing::TestWithParam<int> {};

TEST_P(ReplaceAndOffset, ContentAndLength) {
    Work w(GetParam());
    const std::string data = *w.model.at("/PSP_GAME/USRDIR/DATA.BIN");
    const std::string hundred = zt::RandomBytes(100, 21);
    const fs::path h = w.Disk("h.bin", hundred);
    // The same 100 bytes: at offset 0 they overwrite the start, as a replacement they are all.
    ASSERT_TRUE(w.tool.ImportToOffset("/PSP_GAME/USRDIR", "DATA.BIN", 0, h)) << w.tool.GetErrorText();
    ASSERT_TRUE(w.tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", h)) << w.tool.GetErrorText();
    w.model["/PSP_GAME/USRDIR/DATA.BIN"] = hundred + data.substr(100);
    w.model["/PSP_GAME/SYSDIR/EBOOT.BIN"] = hundred;
    // At the file's length: appended (DATA.BIN has free sectors behind it).
    ASSERT_TRUE(w.tool.ImportToOffset("/PSP_GAME/USRDIR", "DATA.BIN", 10000, h)) << w.tool.GetErrorText();
    *w.model["/PSP_GAME/USRDIR/DATA.BIN"] += hundred;
    // Longer than the file at offset 0: the file grows to the disk file's length.
    const std::string longer = zt::RandomBytes(3000, 22);
    ASSERT_TRUE(w.tool.ImportToOffset("", "F2047.BIN", 0, w.Disk("l.bin", longer))) << w.tool.GetErrorText();
    w.model["/F2047.BIN"] = longer;
    // A replacement of a name not in the folder makes a new file.
    ASSERT_TRUE(w.tool.ReplaceFile("/EMPTYDIR", "FRESH.BIN", h)) << w.tool.GetErrorText();
    w.model["/EMPTYDIR/FRESH.BIN"] = hundred;
    w.Check("replace and offset");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ReplaceAndOffset, ::testing::Values(0, 1, 2));

TEST(ReplaceAndOffsetFailures, TextsOfTheFailureTable) {
    Work w;
    const std::string before = zt::ReadBytes(w.image);
    const fs::path h = w.Disk("h.bin", zt::RandomBytes(2000, 1));
    const fs::path missing = w.dir / "disk/none.bin";
    EXPECT_FALSE(w.tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", missing));
    EXPECT_EQ(w.tool.GetErrorText(), missing.string() + "\r\n打开文件失败");
    EXPECT_FALSE(w.tool.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 0, missing));
    EXPECT_EQ(w.tool.GetErrorText(), missing.string() + "\r\n打开文件失败");
    // A folder is refused before the disk file is opened.
    EXPECT_FALSE(w.tool.ImportToOffset("/PSP_GAME", "SYSDIR", 0, missing));
    EXPECT_EQ(w.tool.GetErrorText(), "/PSP_GAMESYSDIR\r\n不能写文件夹");
    EXPECT_FALSE(w.tool.ImportToOffset("/PSP_GAME", "NONE.BIN", 0, h));
    EXPECT_EQ(w.tool.GetErrorText(), "/PSP_GAME/NONE.BIN\r\nISO没有此文件");
    // EBOOT.BIN (5000 bytes) cannot keep its start when written past its third sector.
    EXPECT_FALSE(w.tool.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 5000, h));
    EXPECT_EQ(w.tool.GetErrorText(), h.string() + "\r\n写文件到ISO出错\r\n" + w.tool.GetImageError());
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore),
              "当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移");
    EXPECT_FALSE(w.tool.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 0xFFFFFFFFu, h));
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "参数错误");
    EXPECT_TRUE(zt::ReadBytes(w.image) == before) << "a refused write changed the image";
}

// An image opened for reading only refuses every write with the image core's reason and stays
// as it was.
TEST(ReplaceAndOffsetFailures, ReadOnlyImage) {
    Work w;
    const std::string before = zt::ReadBytes(w.image);
    ASSERT_TRUE(w.tool.Open(w.image, false, 2));
    const fs::path small = w.Disk("s.bin", "tiny"), big = w.Disk("b.bin", zt::RandomBytes(400 * 2048, 3));
    EXPECT_FALSE(w.tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", small));
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "写文件失败");
    EXPECT_EQ(w.tool.GetErrorText(), small.string() + "\r\n写文件到ISO出错\r\n" + w.tool.GetImageError());
    EXPECT_FALSE(w.tool.ImportToOffset("", "F1.BIN", 0, small));
    EXPECT_FALSE(w.tool.Import(big, ""));  // needs growth
    EXPECT_EQ(zt::MessageOf(w.tool.GetImageError(), kCore), "ISO空间不足,尝试扩容ISO失败");
    EXPECT_FALSE(w.tool.MakeDir("", "NEWDIR"));
    EXPECT_EQ(w.tool.GetErrorText().rfind("NEWDIR\r\n创建目录失败\r\n", 0), 0u) << w.tool.GetErrorText();
    w.tool.Close();
    EXPECT_TRUE(zt::ReadBytes(w.image) == before);
}

// ---- export -----------------------------------------------------------------------------

class Export : public ::testing::TestWithParam<int> {};

TEST_P(Export, WholeTreeReproducesTheSourceByteForByte) {
    Work w(GetParam());
    const fs::path out = w.dir / "out";
    fs::create_directories(out);
    ASSERT_TRUE(w.tool.ExportDir(out / "ALL", "")) << w.tool.GetErrorText();
    zt::TreeModel got = zt::ReadDiskTree(out / "ALL");
    EXPECT_EQ(got, zt::ReadDiskTree(w.dir / "tree"));  // the folder genisoimage was given
    ASSERT_TRUE(w.tool.ExportDir(out / "SYS", "/PSP_GAME/SYSDIR/")) << w.tool.GetErrorText();
    EXPECT_EQ(zt::ReadDiskTree(out / "SYS"), (zt::TreeModel{{"/EBOOT.BIN", w.model.at("/PSP_GAME/SYSDIR/EBOOT.BIN")}}));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Export, ::testing::Values(0, 1, 2));

TEST(ExportFiles, ReplacesSafelyAndFailsWithoutDamage) {
    Work w;
    const fs::path out = w.dir / "out";
    fs::create_directories(out);
    const fs::path target = out / "EBOOT.BIN";
    zt::WriteBytes(target, "old content");
    ASSERT_TRUE(w.tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN")) << w.tool.GetErrorText();
    EXPECT_TRUE(zt::ReadBytes(target) == *w.model.at("/PSP_GAME/SYSDIR/EBOOT.BIN"));
    ASSERT_TRUE(w.tool.ExportFile(out / "EMPTY.BIN", "/PSP_GAME/USRDIR", "EMPTY.BIN"));
    EXPECT_EQ(fs::file_size(out / "EMPTY.BIN"), 0u);

    // A name missing from the image leaves the disk file as it was.
    zt::WriteBytes(target, "keep me");
    EXPECT_FALSE(w.tool.ExportFile(target, "/PSP_GAME/SYSDIR", "NOPE.BIN"));
    EXPECT_EQ(w.tool.GetErrorText(), "/PSP_GAME/SYSDIR/NOPE.BIN\r\nISO没有此文件");
    EXPECT_EQ(zt::ReadBytes(target), "keep me");
    EXPECT_FALSE(w.tool.ExportFile(target, "/NOPE", "EBOOT.BIN"));
    EXPECT_EQ(w.tool.GetErrorText(), "/NOPE\r\n路经错误");
    EXPECT_EQ(zt::ReadBytes(target), "keep me");
    EXPECT_FALSE(w.tool.ExportFile(out / "no/such/dir/E.BIN", "/PSP_GAME/SYSDIR", "EBOOT.BIN"));
    EXPECT_EQ(w.tool.GetErrorText(), (out / "no/such/dir/E.BIN").string() + "\r\n打开文件失败");
    // A folder standing at the target cannot be opened as the file; it stays as it was.
    fs::create_directories(out / "AFOLDER/inner");
    EXPECT_FALSE(w.tool.ExportFile(out / "AFOLDER", "/PSP_GAME/SYSDIR", "EBOOT.BIN"));
    EXPECT_EQ(w.tool.GetErrorText(), (out / "AFOLDER").string() + "\r\n打开文件失败");
    EXPECT_TRUE(fs::is_directory(out / "AFOLDER/inner"));

    // A failed read of the image keeps the disk file as it was and leaves no temporary file.
    {
        const fs::path image = w.image;
        CZOLT_ISO_Interface* iso = w.tool.Image();
        const int64_t at = int64_t(zt::FindItem(zt::IsoinfoList(image), "/PSP_GAME/SYSDIR/EBOOT.BIN")->lba) * 2048;
        zt::FailingIo io(iso->m_File, at + 2048, at + 4096, true, false);
        iso->m_pIo = &io;
        EXPECT_FALSE(w.tool.ExportFile(target, "/PSP_GAME/SYSDIR", "EBOOT.BIN"));
        iso->m_pIo = &iso->m_File;
        EXPECT_EQ(w.tool.GetErrorText(), target.string() + "\r\n导出文件失败");
        EXPECT_EQ(zt::ReadBytes(target), "keep me");
    }

    // A link at the target is replaced, never followed.
    const fs::path victim = w.dir / "victim.txt";
    zt::WriteBytes(victim, "victim");
    fs::create_symlink(victim, out / "LINK.BIN");
    ASSERT_TRUE(w.tool.ExportFile(out / "LINK.BIN", "", "F1.BIN"));
    EXPECT_EQ(zt::ReadBytes(victim), "victim");
    EXPECT_FALSE(fs::is_symlink(out / "LINK.BIN"));
    EXPECT_TRUE(zt::ReadBytes(out / "LINK.BIN") == *w.model.at("/F1.BIN"));
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AFOLDER", "EBOOT.BIN", "EMPTY.BIN", "LINK.BIN"}));
}

TEST(ExportFolders, TextsAndLinks) {
    Work w;
    const fs::path out = w.dir / "out";
    fs::create_directories(out);
    ASSERT_TRUE(w.tool.ExportDir(out / "E", "/EMPTYDIR"));
    EXPECT_TRUE(fs::is_directory(out / "E"));
    ASSERT_TRUE(w.tool.ExportDir(out / "E", "/EMPTYDIR"));  // an existing folder is reused
    EXPECT_FALSE(w.tool.ExportDir(out / "X", "/NOPE"));
    EXPECT_EQ(w.tool.GetErrorText(), "/NOPE\r\n找不到文件夹");
    EXPECT_FALSE(fs::exists(out / "X"));
    EXPECT_FALSE(w.tool.ExportDir(out / "missing/parent", "/PSP_GAME"));
    EXPECT_EQ(w.tool.GetErrorText(), (out / "missing/parent").string() + "/\r\n创建文件夹失败");
    zt::WriteBytes(out / "AFILE", "x");
    EXPECT_FALSE(w.tool.ExportDir(out / "AFILE", "/PSP_GAME"));
    EXPECT_EQ(w.tool.GetErrorText(), (out / "AFILE").string() + "/\r\n创建文件夹失败");
    // A link standing where the destination folder goes is refused: nothing reaches its target.
    const fs::path elsewhere = w.dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, out / "LINKED");
    EXPECT_FALSE(w.tool.ExportDir(out / "LINKED", "/PSP_GAME"));
    EXPECT_EQ(w.tool.GetErrorText(), (out / "LINKED").string() + "/\r\n创建文件夹失败");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A folder listing that stops on an image error fails the export with the core's reason instead
// of reporting a short folder as success. The folder spans more sectors than the image object
// keeps from its open-time walk, so listing it reads its first sector from the file again, and
// that read fails.
TEST(ExportFolders, ListingErrorFailsTheExport) {
    zt::TempDir dir;
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const uint32_t root = zt::GetLe32(img, zt::kPvd + 158);
    const size_t at = zt::RecordAt(img, "EMPTYDIR");
    const uint32_t big = uint32_t(img.size() / kSec);
    constexpr uint32_t kSectors = 8192;
    zt::SetRecordLba(img, at, big);
    zt::SetRecordSize(img, at, kSectors * kSec);
    zt::AppendSectors(img, zt::MakeDirSector(big, root, zt::MakeRecord("A.BIN", 0, 0, false)) +
                               std::string(size_t(kSectors - 1) * kSec, '\0'));
    const fs::path image = dir / "big.iso";
    zt::WriteBytes(image, img);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
    CZOLT_ISO_Interface* iso = tool.Image();
    zt::FailingIo io(iso->m_File, int64_t(big) * kSec, int64_t(big + 1) * kSec, true, false);
    iso->m_pIo = &io;
    const bool ok = tool.ExportDir(dir / "out", "/EMPTYDIR");
    iso->m_pIo = &iso->m_File;
    EXPECT_FALSE(ok);
    const std::string err = tool.GetErrorText();
    ASSERT_EQ(err.substr(0, 11), "/EMPTYDIR\r\n");
    EXPECT_EQ(zt::MessageOf(err.substr(11), "iso/ZOLT_ISO_BASE"), "读数据出错");
    // Read normally, the folder exports its one file.
    ASSERT_TRUE(tool.ExportDir(dir / "out", "/EMPTYDIR")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadDiskTree(dir / "out"), (zt::TreeModel{{"/A.BIN", ""}}));
}

// genisoimage keeps names that differ only in case apart when asked to; a case-sensitive disk
// does too, so each file is exported with its own bytes, alone or with its folder.
TEST(ExportFolders, NamesDifferingOnlyInCase) {
    zt::TempDir dir;
    zt::WriteTree(dir / "tree", {{"D", "", true}, {"D/A.BIN", "UPPER CASE", false}, {"D/a.bin", "lower", false}});
    const fs::path image = dir / "case.iso";
    zt::MakeIso(dir / "tree", image, "-allow-lowercase");
    // isoinfo and 7z tell the two apart (iso-read, like the program's lookup, ignores case).
    ASSERT_EQ(zt::IsoinfoRead(image, "/D/a.bin"), "lower");
    ASSERT_EQ(zt::SevenZipExtract(image).at("/D/a.bin"), "lower");
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
    ASSERT_TRUE(tool.ExportDir(dir / "out", "/D")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadDiskTree(dir / "out"), (zt::TreeModel{{"/A.BIN", "UPPER CASE"}, {"/a.bin", "lower"}}));
    ASSERT_TRUE(tool.ExportFile(dir / "one.bin", "/D", "a.bin")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadBytes(dir / "one.bin"), "lower");
    ASSERT_TRUE(tool.ExportFile(dir / "two.bin", "/D", "A.BIN")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadBytes(dir / "two.bin"), "UPPER CASE");
    // No exact name and two that match without regard to case: which one is not guessed.
    EXPECT_FALSE(tool.ExportFile(dir / "three.bin", "/D", "A.bin"));
    EXPECT_NE(tool.GetErrorText().find("请写出其中一个的完整名称: A.BIN , a.bin"), std::string::npos)
        << tool.GetErrorText();
    EXPECT_FALSE(fs::exists(dir / "three.bin"));
}

// Names read from a crafted image that would leave the chosen folder, or are no file names,
// are refused with a text naming them before anything is written, anywhere.
TEST(ExportFolders, HostileNamesWriteNothing) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    // Two free sectors of the fixture's padding at its end hold the two files.
    const uint32_t data = uint32_t(good.size() / kSec) - 3;
    const struct {
        std::string name;  // on disc
        std::string shown;  // in the text
        bool folder;
    } cases[] = {
        {"..", "..", false},
        {".", ".", false},
        {"..", "..", true},
        {"../../ESCAPE.BIN", "../../ESCAPE.BIN", false},
        {"/ABS.BIN", "/ABS.BIN", false},
        {"A\\..\\B.BIN", "A\\..\\B.BIN", false},
        {std::string("X\0Y.BIN", 7), "X", false},
        {std::string(1, '\0'), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string img = good;
        const size_t at = zt::RecordAt(img, "EMPTYDIR");
        const uint32_t self = zt::RecordLba(img, at);
        const uint32_t root = zt::GetLe32(img, zt::kPvd + 158);
        // A 10-byte file "A.BIN" first (not exported either), then the hostile entry; a folder entry names
        // a folder extent of its own in a sector appended to the image.
        const uint32_t extra = uint32_t(img.size() / kSec);
        const std::string hostile =
            c.folder ? zt::MakeRecord(c.name, extra, kSec, true) : zt::MakeRecord(c.name, data, 10, false);
        img.replace(size_t(self) * kSec, kSec,
                    zt::MakeDirSector(self, root, zt::MakeRecord("A.BIN", data + 1, 10, false) + hostile));
        zt::AppendSectors(img, zt::MakeDirSector(extra, self));
        zt::TempDir work;
        const fs::path image = work / "evil.iso";
        zt::WriteBytes(image, img);
        CUmdTool tool;
        if (!tool.Open(image, false, 2)) {
            ADD_FAILURE() << tool.GetErrorText();
            continue;
        }
        const fs::path out = work / "a/b/out";
        fs::create_directories(out);
        EXPECT_FALSE(tool.ExportDir(out / "EVIL", "/EMPTYDIR"));
        EXPECT_EQ(tool.GetErrorText(), "/EMPTYDIR/" + c.shown + "\r\n文件名不能用作磁盘文件名");
        // Nothing new exists anywhere below the scratch folder, not even the good file.
        std::vector<std::string> all;
        for (auto it = fs::recursive_directory_iterator(work.path()); it != fs::recursive_directory_iterator(); ++it)
            all.push_back(fs::relative(it->path(), work.path()).string());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<std::string>{"a", "a/b", "a/b/out", "evil.iso"}));
    }
}

}  // namespace
