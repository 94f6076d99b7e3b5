// The read-only commands end to end (info, ls, export) on genisoimage fixtures in all three
// sector formats, checked against isoinfo, pycdlib and the source tree.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "console/ConsoleTestSupport.h"
#include "support/PsfCraft.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with the sample tree, its image and, for a raw mode, the raw copy (the
// image the commands run on) and the 2048-byte image the independent readers use.
struct Sample {
    explicit Sample(int nMode) : mode(nMode), image(zt::MakeSampleIso(tmp.path(), nMode)), plain(tmp / "sample.iso") {}
    std::string Run(const std::string& args, int expectedCode = 0) const {
        const zt::CmdResult r = ct::RunIn(tmp.path(), args);
        EXPECT_EQ(r.code, expectedCode) << args << "\n" << r.err;
        lastErr = r.err;
        return r.out;
    }
    std::string Img() const { return zt::ShellQuote(image.filename().string()); }

    zt::TempDir tmp;
    int mode;
    fs::path image;
    fs::path plain;
    mutable std::string lastErr;
};

// The value of "key: value" in isoinfo -d output.
std::string IsoinfoField(const fs::path& iso, const std::string& key) {
    const zt::CmdResult r = zt::RunCmd("isoinfo -d -i " + zt::ShellQuote(iso.string()));
    std::smatch m;
    const std::regex re(key + ": *([^\n]*)");
    if (!std::regex_search(r.out, m, re)) return "<" + key + " missing>";
    std::string value = m[1];
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// Every file below a disk folder: relative path -> bytes.
std::map<std::string, std::string> DiskFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : "")] =
            entry.is_directory() ? std::string() : zt::ReadBytes(entry.path());
    return files;
}

class ReadCommands : public testing::TestWithParam<int> {};

TEST_P(ReadCommands, InfoAgreesWithIsoinfo) {
    const Sample s(GetParam());
    const std::string out = s.Run("info " + s.Img());
    const char* const kFormats[] = {"2048", "raw Mode 1", "raw Mode 2"};
    const uint64_t nTotal = std::stoull(IsoinfoField(s.plain, "Volume size is"));
    EXPECT_EQ(out.substr(0, out.find("free sectors")),
              std::string("sector format: ") + kFormats[s.mode] + "\nsystem identifier: " +
                  IsoinfoField(s.plain, "System id") + "\nvolume identifier: " + IsoinfoField(s.plain, "Volume id") +
                  "\nfile structure version: 1\nUMD: yes\nvolume descriptors: 16 primary, 17 terminator\nother "
                  "trees: none\nother file system: none\ntotal sectors: " + std::to_string(nTotal) +
                  "\n");
    EXPECT_NE(out.find("\nlargest free run: "), std::string::npos);

    // Growing by 7 sectors adds 7 free sectors at the end.
    auto value = [](const std::string& text, const std::string& key) {
        const size_t pos = text.find(key + ": ");
        return std::stoull(text.substr(pos + key.size() + 2));
    };
    s.Run("grow " + s.Img() + " 7");
    const std::string after = s.Run("info " + s.Img());
    EXPECT_EQ(value(after, "total sectors"), nTotal + 7);
    EXPECT_EQ(value(after, "free sectors"), value(out, "free sectors") + 7);
}

TEST_P(ReadCommands, RecursiveListingMatchesPycdlib) {
    const Sample s(GetParam());
    const std::string out = s.Run("ls " + s.Img() + " -r");
    EXPECT_EQ(ct::SortedLines(out), ct::PycdlibListing(s.plain));
}

TEST_P(ReadCommands, ExportedTreeEqualsSourceTree) {
    const Sample s(GetParam());
    s.Run("export " + s.Img() + " / out");
    EXPECT_EQ(DiskFiles(s.tmp / "out"), DiskFiles(s.tmp / "tree"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadCommands, testing::Values(0, 1, 2));

// info ends with the game's identity: the main PARAM.SFO keys first, the others in file
// order, then UMD_DATA.BIN's disc identifier; a damaged or missing file is one line each.
TEST(InfoCommand, GameIdentity) {
    const std::string sfo = zt::BuildPsf(zt::GamePsfFields());
    std::vector<zt::PsfField> withRaw = zt::GamePsfFields();
    withRaw.insert(withRaw.begin(), {"APP_DATA", zt::kPsfRaw, std::string("\x01\x02\x03", 3)});
    const struct {
        const char* what;
        std::vector<zt::TreeItem> files;
        std::string tail;
    } rows[] = {
        {"a game",
         {{"PSP_GAME/PARAM.SFO", sfo}, {"UMD_DATA.BIN", "ULJM-05047|0000000000000001|0001|G"}},
         "PARAM.SFO TITLE: 汉化测试 ゲーム\nPARAM.SFO DISC_ID: ULJM05047\nPARAM.SFO DISC_VERSION: 1.01\n"
         "PARAM.SFO PSP_SYSTEM_VER: 3.40\nPARAM.SFO CATEGORY: UG\nPARAM.SFO BOOTABLE: 1\nPARAM.SFO DISC_NUMBER: 1\n"
         "PARAM.SFO DISC_TOTAL: 1\nPARAM.SFO PARENTAL_LEVEL: 5\nPARAM.SFO REGION: 32768\n"
         "UMD_DATA.BIN disc identifier: ULJM-05047\n"},
        {"a raw value",
         {{"PSP_GAME/PARAM.SFO", zt::BuildPsf({withRaw[0], zt::PsfText("TITLE", "T")})}},
         "PARAM.SFO TITLE: T\nPARAM.SFO APP_DATA: (3 bytes of format 0x0004)\nUMD_DATA.BIN: not in the image\n"},
        {"damaged and missing",
         {{"PSP_GAME/PARAM.SFO", sfo.substr(0, 19)}},
         "PARAM.SFO: damaged: shorter than a PSF header\nUMD_DATA.BIN: not in the image\n"},
        {"neither", {}, "PARAM.SFO: not in the image\nUMD_DATA.BIN: not in the image\n"},
    };
    for (const auto& r : rows) {
        zt::TempDir tmp;
        std::vector<zt::TreeItem> tree = {{"PSP_GAME", "", true}};
        tree.insert(tree.end(), r.files.begin(), r.files.end());
        zt::WriteTree(tmp / "tree", tree);
        zt::MakeIso(tmp / "tree", tmp / "game.iso");
        const zt::CmdResult info = ct::RunIn(tmp.path(), "info game.iso");
        EXPECT_EQ(info.code, 0) << r.what << ": " << info.err;
        const size_t at = info.out.find("\nundo data: none\n");
        ASSERT_NE(at, std::string::npos) << r.what << ": " << info.out;
        EXPECT_EQ(info.out.substr(at + 17), r.tail) << r.what;
    }
}

// An image that also carries a UDF tree: info names it, ls and check read the image as usual,
// and a writing command is refused with the reason and leaves the image as it was.
TEST(InfoCommand, NamesASecondFileSystem) {
    zt::TempDir tmp;
    zt::WriteTree(tmp / "tree", zt::SampleTree());
    zt::MakeIso(tmp / "tree", tmp / "udf.iso", "-udf");
    const std::string before = zt::ReadBytes(tmp / "udf.iso");
    const zt::CmdResult info = ct::RunIn(tmp.path(), "info udf.iso");
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\nother file system: UDF (NSR02), writes refused\n"), std::string::npos) << info.out;
    const zt::CmdResult ls = ct::RunIn(tmp.path(), "ls udf.iso /PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_EQ(ct::RunIn(tmp.path(), "check udf.iso").code, 0);
    const zt::CmdResult grow = ct::RunIn(tmp.path(), "grow udf.iso 10");
    EXPECT_EQ(grow.code, 1);
    EXPECT_NE(grow.err.find("This ISO also holds a second file system, UDF (NSR02)"), std::string::npos) << grow.err;
    EXPECT_TRUE(zt::ReadBytes(tmp / "udf.iso") == before);
}

// Folder arguments in any spelling list the same folder; a file lists as its one line.
TEST(LsCommand, PathSpellingsAndFiles) {
    const Sample s(0);
    // The direct children of /PSP_GAME/USRDIR in pycdlib's listing.
    const std::string all = ct::PycdlibListing(s.plain);
    const std::string prefix = "/PSP_GAME/USRDIR/";
    std::string usrdir;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        const std::string path = line.substr(line.rfind('\t') + 1);
        if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos)
            usrdir += line + "\n";
    }
    ASSERT_FALSE(usrdir.empty());
    for (const char* spelling : {"PSP_GAME/USRDIR", "/PSP_GAME/USRDIR/", "//PSP_GAME//USRDIR"})
        EXPECT_EQ(ct::SortedLines(s.Run(std::string("ls sample.iso ") + spelling)), usrdir) << spelling;
    // Lookups ignore case; the path is shown as typed.
    EXPECT_EQ(s.Run("ls sample.iso psp_game/usrdir/data.bin").substr(0, 2), "f\t");
    const std::string eboot = s.Run("ls sample.iso /PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_NE(all.find(eboot), std::string::npos) << eboot;
}

// A name holding a line feed (a damaged or hostile image) stays on its own line.
TEST(LsCommand, ControlBytesInNamesAreShownEscaped) {
    const Sample s(0);
    long nRootEntries = 0;
    for (const zt::IsoItem& item : zt::IndependentList(s.image)) nRootEntries += item.path.rfind('/') == 0;
    std::string bytes = zt::ReadBytes(s.image);
    const size_t at = bytes.find("F2047.BIN");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find("F2047.BIN", at + 1), std::string::npos);
    bytes[at + 1] = '\n';
    bytes[at + 2] = '\t';
    zt::WriteBytes(s.image, bytes);
    const std::string out = s.Run("ls sample.iso");
    EXPECT_NE(out.find("\t/F\\x0A\\x0947.BIN\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), nRootEntries) << "one line for each root entry";
}

// The recording time is shown as stored, each field as a number however large the byte is
// (a damaged or hostile image), with the widths of YYYY-MM-DD hh:mm:ss as the least.
TEST(LsCommand, RecordingTimesShowEveryByteValue) {
    const Sample s(0);
    const std::string original = zt::ReadBytes(s.image);
    const size_t at = original.find("F2047.BIN");
    ASSERT_NE(at, std::string::npos);
    const size_t date = at - 33 + 18;  // the name follows the 33-byte fixed part
    const struct {
        uint8_t bytes[6];
        const char* shown;
    } rows[] = {
        {{0, 1, 2, 3, 4, 5}, "1900-01-02 03:04:05"},
        {{126, 12, 31, 23, 59, 59}, "2026-12-31 23:59:59"},
        {{255, 200, 99, 100, 0, 7}, "2155-200-99 100:00:07"},
    };
    for (const auto& r : rows) {
        std::string bytes = original;
        for (int i = 0; i < 6; ++i) bytes[date + size_t(i)] = char(r.bytes[i]);
        zt::WriteBytes(s.image, bytes);
        const std::string line = s.Run("ls sample.iso /F2047.BIN");
        size_t timeAt = 0;
        for (int tab = 0; tab < 3 && timeAt != std::string::npos; ++tab) timeAt = line.find('\t', timeAt + 1);
        ASSERT_NE(timeAt, std::string::npos) << line;
        EXPECT_EQ(line.substr(timeAt + 1), std::string(r.shown) + "\t/F2047.BIN\n") << r.shown;
    }
}

struct LsFailure {
    const char* path;
    const char* errText;
};

TEST(LsCommand, MissingPathsFail) {
    const Sample s(0);
    const LsFailure kCases[] = {
        {"/NOPE", "zolt_umd: sample.iso: NOPE: The ISO has no such file\n"},
        {"/NOPE/X", "zolt_umd: sample.iso: /NOPE: Wrong path\n"},
        {"/PSP_GAME/PARAM.SFO/X", "zolt_umd: sample.iso: /PSP_GAME/PARAM.SFO: Wrong path\n"},
    };
    for (const LsFailure& c : kCases) {
        EXPECT_EQ(s.Run(std::string("ls sample.iso ") + c.path, 1), "") << c.path;
        EXPECT_EQ(s.lastErr, c.errText) << c.path;
    }
}

struct ExportCase {
    const char* name;
    const char* isoPath;
    const char* dest;       // relative to the scratch folder
    const char* prepare;    // folder to create first, or null
    const char* expectFile;  // file expected afterwards (relative), its bytes from tree/<source>
    const char* source;     // path below tree/ of the expected bytes
};

class ExportCommand : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportCommand, WritesTheImageBytes) {
    const ExportCase& c = GetParam();
    const Sample s(0);
    if (c.prepare) fs::create_directories(s.tmp / c.prepare);
    s.Run(std::string("export sample.iso ") + c.isoPath + " " + c.dest);
    EXPECT_EQ(zt::ReadBytes(s.tmp / c.expectFile), zt::ReadBytes(s.tmp / "tree" / c.source));
}

const ExportCase kExportCases[] = {
    {"FileToName", "/PSP_GAME/SYSDIR/EBOOT.BIN", "e.bin", nullptr, "e.bin", "PSP_GAME/SYSDIR/EBOOT.BIN"},
    {"FileWithoutSlashAnyCase", "psp_game/usrdir/data.bin", "d.bin", nullptr, "d.bin", "PSP_GAME/USRDIR/DATA.BIN"},
    {"FileIntoFolder", "/F2049.BIN", "outdir", "outdir", "outdir/F2049.BIN", "F2049.BIN"},
    {"EmptyFile", "/PSP_GAME/USRDIR/EMPTY.BIN", "empty", nullptr, "empty", "PSP_GAME/USRDIR/EMPTY.BIN"},
    {"Folder", "PSP_GAME/USRDIR", "u", nullptr, "u/DATA.BIN", "PSP_GAME/USRDIR/DATA.BIN"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportCommand, testing::ValuesIn(kExportCases),
                         [](const testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(ExportFailure, MissingEntryWritesNothing) {
    const Sample s(0);
    zt::WriteBytes(s.tmp / "keep.bin", "keep");
    s.Run("export sample.iso /NOPE.BIN keep.bin", 1);
    EXPECT_EQ(s.lastErr, "zolt_umd: sample.iso: NOPE.BIN: The ISO has no such file\n");
    EXPECT_EQ(zt::ReadBytes(s.tmp / "keep.bin"), "keep");
    s.Run("export sample.iso /NOPE out", 1);
    EXPECT_FALSE(fs::exists(s.tmp / "out"));
}

// A name stored with its version (genisoimage without -N) goes to disk without it, as a folder
// export and every other reader of the image write it.
TEST(ExportVersionedName, FileIntoAFolderLeavesTheVersionOut) {
    zt::TempDir dir;
    zt::WriteTree(dir / "tree", {{"PSP_GAME", "", true}, {"PSP_GAME/EBOOT.BIN", "boot"}});
    const zt::CmdResult g = zt::RunCmd("genisoimage -quiet -sysid \"PSP GAME\" -xa -o " +
                                       zt::ShellQuote((dir / "v.iso").string()) + " " +
                                       zt::ShellQuote((dir / "tree").string()));
    ASSERT_EQ(g.code, 0) << g.err;
    fs::create_directories(dir / "out");
    const zt::CmdResult r = ct::RunIn(dir.path(), "export v.iso '/PSP_GAME/EBOOT.BIN;1' out");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(zt::ReadBytes(dir / "out" / "EBOOT.BIN"), "boot");
    EXPECT_FALSE(fs::exists(dir / "out" / "EBOOT.BIN;1"));
}

}  // namespace
