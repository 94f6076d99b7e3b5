// The writing commands end to end (import, replace, write, grow) in all three sector formats:
// results read back with isoinfo from the user data, raw sectors checked independently.
#include <gtest/gtest.h>

#include <map>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kNew = zt::RandomBytes(3000, 11);
const std::string kSmall = "0123456789";

// The sample tree's file as the image held it before the command.
std::string TreeFile(const fs::path& dir, const std::string& isoPath) { return zt::ReadBytes(dir / "tree" / isoPath.substr(1)); }

std::string Patched(std::string text, size_t nOffset, const std::string& data) {
    if (text.size() < nOffset + data.size()) text.resize(nOffset + data.size(), '\0');
    return text.replace(nOffset, data.size(), data);
}

struct WriteCase {
    const char* name;
    const char* args;  // after the image; NEW.BIN holds kNew, SMALL.BIN kSmall, NEWDIR/ a tree
    // Image path -> expected content; a function of the scratch folder (for the old bytes).
    std::map<std::string, std::string> (*expect)(const fs::path& dir);
    int grownSectors;
};

const WriteCase kCases[] = {
    {"ImportIntoRoot", "import {IMG} NEW.BIN",
     [](const fs::path&) { return std::map<std::string, std::string>{{"/NEW.BIN", kNew}}; }, 0},
    {"ImportReplacesAnyCaseDir", "import {IMG} ./NEWDIR/EBOOT.BIN psp_game/sysdir",
     [](const fs::path&) { return std::map<std::string, std::string>{{"/PSP_GAME/SYSDIR/EBOOT.BIN", kNew}}; }, 0},
    {"ImportFolder", "import {IMG} NEWDIR /PSP_GAME",
     [](const fs::path&) {
         return std::map<std::string, std::string>{{"/PSP_GAME/NEWDIR/EBOOT.BIN", kNew}, {"/PSP_GAME/NEWDIR/S.BIN", kSmall}};
     }, 0},
    {"ReplaceShrinks", "replace {IMG} /PSP_GAME/USRDIR/DATA.BIN SMALL.BIN",
     [](const fs::path&) { return std::map<std::string, std::string>{{"/PSP_GAME/USRDIR/DATA.BIN", kSmall}}; }, 0},
    {"ReplaceEmptyFileWithoutSlash", "replace {IMG} psp_game/usrdir/empty.bin NEW.BIN",
     [](const fs::path&) { return std::map<std::string, std::string>{{"/PSP_GAME/USRDIR/EMPTY.BIN", kNew}}; }, 0},
    {"WriteDecimalOffset", "write {IMG} /PSP_GAME/USRDIR/DATA.BIN 100 SMALL.BIN",
     [](const fs::path& dir) {
         const std::string old = TreeFile(dir, "/PSP_GAME/USRDIR/DATA.BIN");
         return std::map<std::string, std::string>{{"/PSP_GAME/USRDIR/DATA.BIN", Patched(old, 100, kSmall)}};
     }, 0},
    {"WriteHexOffset", "write {IMG} /PSP_GAME/USRDIR/DATA.BIN 0x1FF SMALL.BIN",
     [](const fs::path& dir) {
         const std::string old = TreeFile(dir, "/PSP_GAME/USRDIR/DATA.BIN");
         return std::map<std::string, std::string>{{"/PSP_GAME/USRDIR/DATA.BIN", Patched(old, 0x1FF, kSmall)}};
     }, 0},
    {"WriteAppendsWithinLastSector", "write {IMG} /PSP_GAME/USRDIR/DATA.BIN 10000 SMALL.BIN",
     [](const fs::path& dir) {
         const std::string old = TreeFile(dir, "/PSP_GAME/USRDIR/DATA.BIN");
         return std::map<std::string, std::string>{{"/PSP_GAME/USRDIR/DATA.BIN", old + kSmall}};
     }, 0},
    {"Grow", "grow {IMG} 25", [](const fs::path&) { return std::map<std::string, std::string>{}; }, 25},
    {"GrowByZero", "grow {IMG} 0", [](const fs::path&) { return std::map<std::string, std::string>{}; }, 0},
};

class WriteCommands : public testing::TestWithParam<std::tuple<WriteCase, int>> {};

TEST_P(WriteCommands, ResultReadsBackIndependently) {
    const auto& [c, mode] = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path(), mode);
    zt::WriteTree(tmp.path(), {{"NEW.BIN", kNew}, {"SMALL.BIN", kSmall}, {"NEWDIR", "", true},
                               {"NEWDIR/EBOOT.BIN", kNew}, {"NEWDIR/S.BIN", kSmall}});
    const uintmax_t nSizeBefore = fs::file_size(image);

    const zt::CmdResult r = ct::RunIn(tmp.path(), ct::Expand(c.args, "IMG", image.filename().string()));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");

    const int nSectorSize = mode == 0 ? 2048 : 2352;
    EXPECT_EQ(fs::file_size(image), nSizeBefore + uintmax_t(c.grownSectors) * nSectorSize);
    fs::path plain = image;
    if (mode != 0) {
        EXPECT_EQ(zt::CheckRawImage(image, mode), std::vector<int64_t>{});
        plain = tmp / "plain.iso";
        zt::ExtractUserData(image, plain, mode);
    }
    std::map<std::string, std::string> expected = c.expect(tmp.path());
    for (const auto& [isoPath, content] : expected) EXPECT_EQ(zt::IsoinfoRead(plain, isoPath), content) << isoPath;
    // A file no command touched keeps its bytes.
    EXPECT_EQ(zt::IsoinfoRead(plain, "/PSP_GAME/PARAM.SFO"), TreeFile(tmp.path(), "/PSP_GAME/PARAM.SFO"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteCommands, testing::Combine(testing::ValuesIn(kCases), testing::Values(0, 1, 2)),
                         [](const testing::TestParamInfo<std::tuple<WriteCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Bad input: a clear message, the stated exit status (4: a missing or unopenable image or
// source), and the image byte for byte as before.
struct BadInputCase {
    const char* name;
    const char* args;
    int exitCode;
    const char* errPart;  // must appear on standard error
};

const BadInputCase kBadInput[] = {
    {"ImportMissingImage", "import missing.iso NEW.BIN", 4, "No such file or directory"},
    {"ImportMissingSource", "import sample.iso nope.bin", 4, "nope.bin: The file does not exist"},
    {"ImportIntoMissingFolder", "import sample.iso NEW.BIN /NOPE", 1, "NOPE: Wrong ISO path?"},
    // A device or a pipe reports no size: it would land as an empty file (or never end).
    {"ImportFromADevice", "import sample.iso /dev/zero", 1, "/dev/zero: not a readable file"},
    {"ImportFromAPipe", "import sample.iso pipe", 1, "pipe: not a readable file"},
    {"ImportFolderHoldingAPipe", "import sample.iso piped", 1,
     "pipe: Not a regular file; it cannot be written into the ISO: The operation was rolled back"},
    {"ImportBadName", "import sample.iso 'bad name.bin'", 1,
     "bad name.bin: A file name may only hold letters, digits, dots and underscores"},
    {"ReplaceMissingEntry", "replace sample.iso /PSP_GAME/NOPE.BIN NEW.BIN", 1, "/PSP_GAME/NOPE.BIN: The ISO has no such file"},
    {"ReplaceFolder", "replace sample.iso /PSP_GAME NEW.BIN", 1, "/PSP_GAME: is a folder, not a file"},
    {"ReplaceRoot", "replace sample.iso / NEW.BIN", 1, "the root folder is not a file"},
    {"ReplaceMissingSource", "replace sample.iso /F1.BIN nope.bin", 4, "nope.bin: not a readable file"},
    {"ReplaceFromFolder", "replace sample.iso /F1.BIN tree", 4, "tree: not a readable file"},
    {"WriteOffsetNotANumber", "write sample.iso /F1.BIN 12abc NEW.BIN", 2, "'12abc' is not an offset"},
    {"WriteNegativeOffset", "write sample.iso /F1.BIN -1 NEW.BIN", 2, "'-1' is not an offset"},
    {"WriteHexWithoutDigits", "write sample.iso /F1.BIN 0x NEW.BIN", 2, "'0x' is not an offset"},
    {"WriteOffsetTooLarge", "write sample.iso /F1.BIN 2147483648 NEW.BIN", 2, "is not an offset"},
    {"WriteIntoFolder", "write sample.iso /EMPTYDIR 0 NEW.BIN", 1, "/EMPTYDIR: is a folder, not a file"},
    {"WritePastTheFileSectors", "write sample.iso /F1.BIN 1 NEW.BIN", 1,
     "The file's current sectors cannot hold the data written; write at offset 0 first to make the file larger, then write at the offset"},
    {"GrowNegative", "grow sample.iso -5", 2, "'-5' is not a sector count"},
    {"GrowNotANumber", "grow sample.iso many", 2, "'many' is not a sector count"},
    {"GrowBeyondSignedRange", "grow sample.iso 2147483648", 2, "is not a sector count"},
    {"GrowBeyondWhatTheImageTakes", "grow sample.iso 2147483600", 1, "can take at most"},
    // About 4.4 TB: more than the scratch disk has free.
    {"GrowBeyondTheFreeDiskSpace", "grow sample.iso 2147483000", 1, "sectors need 4398045184000 bytes, the disk has"},
    {"PatchNotAPatch", "patch sample.iso NEW.BIN", 1, "zolt_umd: Patching failed: Reason: Not a \"ZOLT-IsoFilePack\" file"},
    {"PatchMissingPatch", "patch sample.iso nope.zopk", 4, "nope.zopk: not a readable file"},
    {"ExportOverTheImage", "export sample.iso /F1.BIN sample.iso", 1, "sample.iso: is the image being read"},
    {"CheckMissingImage", "check missing.iso", 4, "No such file or directory"},
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, ClearMessageAndNothingChanged) {
    const BadInputCase& c = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", kNew);
    zt::WriteBytes(tmp / "bad name.bin", kNew);
    fs::create_directory(tmp / "piped");
    zt::WriteBytes(tmp / "piped/A.BIN", kSmall);
    ASSERT_EQ(zt::RunCmd("cd " + zt::ShellQuote(tmp.path().string()) + " && mkfifo pipe piped/pipe").code, 0);
    const std::string before = zt::ReadBytes(image);
    const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
    EXPECT_EQ(r.code, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(zt::ReadBytes(image), before);
    EXPECT_FALSE(fs::exists(tmp / "missing.iso"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kBadInput),
                         [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// Reading commands take a shared lock, writing ones an exclusive one: while another program
// holds the image for reading, ls works and import refuses without touching it, with the
// status of a busy image.
TEST(ImageLocking, ReadOnlyCommandsOpenReadOnly) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", kNew);
    const std::string before = zt::ReadBytes(image);
    const std::string prog = zt::ShellQuote(zt::ProgramPath().string());
    const std::string cd = "cd " + zt::ShellQuote(tmp.path().string()) + " && flock -s sample.iso ";
    for (const char* readOnly : {" ls sample.iso", " info sample.iso", " check sample.iso", " export sample.iso / out"})
        EXPECT_EQ(zt::RunCmd(cd + prog + readOnly).code, 0) << readOnly;
    const zt::CmdResult r = zt::RunCmd(cd + prog + " import sample.iso NEW.BIN");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("sample.iso: another program (flock, process "), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(image), before);
}

}  // namespace
