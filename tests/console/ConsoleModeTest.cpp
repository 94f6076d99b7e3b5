// The console import mode end to end: the built program runs in a scratch folder holding a
// genisoimage fixture; output, log, exit status and the image are checked per case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <system_error>

#include "console/ConsoleMode.h"
#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kNewContent = "new content for the image\n";

struct ModeCase {
    const char* name;
    // Shell words; {ISO} is the fixture image. Log expectations repeat them as "use '...'".
    const char* args;
    int exitCode;
    // {USAGE} is the usage text, {DIR} the scratch folder.
    const char* out;
    // Expected log with {HDR} for a header of this command line; null: no log file at all.
    const char* log;
    // Image path where NEW.BIN must have landed; null: the image must be unchanged.
    const char* importedAt;
    // Prepares the scratch folder before the run (null: nothing).
    void (*setup)(const fs::path& dir);
};

constexpr const char* kMissingBoth =
    "Missing required argument: --iso.\nMissing required argument: --file.\n";

void MakeLogUnopenable(const fs::path& dir) { fs::create_directory(dir / "zolt_umd_log.txt"); }

const ModeCase kCases[] = {
    // --help among other options (alone it shows the commands' help), with the log only when
    // --log came first; --quiet before it silences it.
    {"HelpIsAPrefixRule", "--helpme", 0, "{USAGE}", nullptr, nullptr, nullptr},
    {"LogThenHelp", "--log --help", 0, "{USAGE}", "{HDR}{USAGE}", nullptr, nullptr},
    {"HelpThenLog", "--help --log", 0, "{USAGE}", nullptr, nullptr, nullptr},
    {"QuietThenHelp", "--quiet --help", 0, "", nullptr, nullptr, nullptr},
    {"HelpThenQuiet", "--help --quiet", 0, "{USAGE}", nullptr, nullptr, nullptr},
    // Argument errors: the reason, the missing arguments, the usage, and -1.
    {"UnknownArgument", "--bogus", 255, "--bogus: unknow param.\n{MISSING}\n{USAGE}", nullptr, nullptr, nullptr},
    {"UnknownStopsBeforeQuiet", "--bogus --quiet", 255, "--bogus: unknow param.\n{MISSING}\n{USAGE}", nullptr,
     nullptr, nullptr},
    {"QuietNeedsExactMatch", "--iso={ISO} --file=NEW.BIN --quiet2", 255, "--quiet2: unknow param.\n\n{USAGE}",
     nullptr, nullptr, nullptr},
    {"LogNeedsExactMatch", "--logs --iso={ISO} --file=NEW.BIN", 255, "--logs: unknow param.\n{MISSING}\n{USAGE}",
     nullptr, nullptr, nullptr},
    {"MissingFileWithLog", "--iso={ISO} --log", 255, "Missing required argument: --file.\n\n{USAGE}",
     "{HDR}Missing required argument: --file.\n\n{HDR}{USAGE}", nullptr, nullptr},
    {"EmptyIso", "--iso= --file=NEW.BIN", 255, "Missing required argument: --iso.\n\n{USAGE}", nullptr, nullptr,
     nullptr},
    {"NoArgumentsButQuiet", "--quiet", 255, "", nullptr, nullptr, nullptr},
    {"LogCannotBeOpened", "--iso={ISO} --file=NEW.BIN --log", 255, "Open log file error.\n\n{USAGE}", nullptr,
     nullptr, MakeLogUnopenable},
    // Runs that reach the image.
    {"ImageCannotBeOpened", "--iso=missing.iso --file=NEW.BIN", 255, "Open iso file missing.iso error.\n", nullptr,
     nullptr, nullptr},
    {"ImportFails", "--iso={ISO} --file=nope.bin --log", 255, "Import error: {DIR}/nope.bin\r\nThe file does not exist\n",
     "{HDR}Import error: {DIR}/nope.bin\r\nThe file does not exist\n", nullptr, nullptr},
    // A path at the top of the disk ("/etc") is imported like any other, or says why not.
    {"TopLevelPath", "--iso={ISO} --file=/ZOLT_NO_SUCH.BIN", 255, "Import error: /ZOLT_NO_SUCH.BIN\r\nThe file does not exist\n",
     nullptr, nullptr, nullptr},
    {"DiskRoot", "--iso={ISO} --file=/", 255, "Import error: /\r\nWrong folder path\n", nullptr, nullptr, nullptr},
    {"ImportOkBareName", "--iso={ISO} --file=NEW.BIN --log", 0, "Import ok.\n", "{HDR}Import ok.\n", "/NEW.BIN",
     nullptr},
    {"ImportOkUsageExample", "--iso={ISO} --file=./NEW.BIN --importdir=PSP_GAME/SYSDIR", 0, "Import ok.\n", nullptr,
     "/PSP_GAME/SYSDIR/NEW.BIN", nullptr},
    {"EmptyImportDirIsRoot", "--iso={ISO} --file=NEW.BIN --importdir=", 0, "Import ok.\n", nullptr, "/NEW.BIN",
     nullptr},
    {"QuietStillLogs", "--quiet --iso={ISO} --file=NEW.BIN --log", 0, "", "{HDR}Import ok.\n", "/NEW.BIN", nullptr},
    {"OptionsIgnoreCase", "--ISO={ISO} --FILE=NEW.BIN --ImportDir=psp_game --QUIET --Log", 0, "",
     "{HDR}Import ok.\n", "/PSP_GAME/NEW.BIN", nullptr},
    {"LaterIsoReplacesEarlier", "--iso=missing.iso --iso={ISO} --file=NEW.BIN", 0, "Import ok.\n", nullptr,
     "/NEW.BIN", nullptr},
    {"LaterIsoReplacesEarlierMissing", "--iso={ISO} --iso=missing.iso --file=NEW.BIN", 255,
     "Open iso file missing.iso error.\n", nullptr, nullptr, nullptr},
    {"ValueMayHoldEquals", "--iso=a=b.iso --file=NEW.BIN", 255, "Open iso file a=b.iso error.\n", nullptr, nullptr,
     nullptr},
};

// Time stamps differ from run to run: every header time line becomes "=TIME=".
std::string MaskTimes(const std::string& log) {
    static const std::regex kTime("========== [A-Za-z]+day, [A-Za-z]+ [0-9]{2}, [0-9]{4} \t [0-9]{2}:[0-9]{2}:[0-9]{2} ==========");
    return std::regex_replace(log, kTime, "=TIME=");
}

class ConsoleModeRun : public testing::TestWithParam<ModeCase> {};

TEST_P(ConsoleModeRun, OutputLogExitAndImage) {
    const ModeCase& c = GetParam();
    zt::TempDir tmp;
    const fs::path iso = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", kNewContent);
    const std::string before = zt::ReadBytes(iso);
    if (c.setup) c.setup(tmp.path());

    const std::string args = ct::Expand(c.args, "ISO", "sample.iso");
    const zt::CmdResult r = ct::RunIn(tmp.path(), args);

    auto expand = [&](std::string text) {
        text = ct::Expand(text, "HDR", "\n=TIME=\nZOLT_UMD Console Command Mode\nuse '" + args + "'\n");
        text = ct::Expand(text, "MISSING", kMissingBoth);
        text = ct::Expand(text, "USAGE", ZOLT_ConsoleUsage());
        return ct::Expand(text, "DIR", tmp.path().string());
    };
    EXPECT_EQ(r.code, c.exitCode) << r.err;
    EXPECT_EQ(r.out, expand(c.out));
    EXPECT_EQ(r.err, "");
    const fs::path logPath = tmp / "zolt_umd_log.txt";
    if (c.log) {
        EXPECT_EQ(MaskTimes(zt::ReadBytes(logPath)), expand(c.log));
    } else if (!fs::is_directory(logPath)) {
        EXPECT_FALSE(fs::exists(logPath));
    }
    if (c.importedAt) {
        EXPECT_EQ(zt::IsoinfoRead(iso, c.importedAt), kNewContent);
    } else {
        EXPECT_EQ(zt::ReadBytes(iso), before) << "the image changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleModeRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The log appends: a second run adds its own header and lines behind the first run's.
TEST(ConsoleMode, LogAppendsAndQuotesArgumentsWithBlanks) {
    zt::TempDir tmp;
    zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "zolt_umd_log.txt", "earlier\n");
    const zt::CmdResult r = ct::RunIn(tmp.path(), "--iso=sample.iso '--file=a b.bin' --log");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(MaskTimes(zt::ReadBytes(tmp / "zolt_umd_log.txt")),
              "earlier\n\n=TIME=\nZOLT_UMD Console Command Mode\nuse '--iso=sample.iso \"--file=a b.bin\" --log'\n"
              "Import error: " + (tmp / "a b.bin").string() + "\r\nThe file does not exist\n");
}

// The import needs the image for writing: while another program reads it, the open counts as
// failed and the image stays as it was.
TEST(ConsoleMode, ImageHeldByAReaderIsNotOpened) {
    zt::TempDir tmp;
    const fs::path iso = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", kNewContent);
    const std::string before = zt::ReadBytes(iso);
    const zt::CmdResult r = zt::RunCmd("cd " + zt::ShellQuote(tmp.path().string()) + " && flock -s sample.iso " +
                                       zt::ShellQuote(zt::ProgramPath().string()) + " --iso=sample.iso --file=NEW.BIN");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "Open iso file sample.iso error.\n");
    EXPECT_EQ(zt::ReadBytes(iso), before);
}

// A disk folder with a subfolder lands under its own name; its files read back with isoinfo.
TEST(ConsoleMode, ImportsAFolderTree) {
    zt::TempDir tmp;
    const fs::path iso = zt::MakeSampleIso(tmp.path());
    zt::WriteTree(tmp / "src", {{"NEWDIR", "", true}, {"NEWDIR/SUB", "", true},
                                {"NEWDIR/A.BIN", zt::RandomBytes(3000, 1)}, {"NEWDIR/SUB/B.BIN", "b"}});
    const zt::CmdResult r = ct::RunIn(tmp / "src", "--iso=../sample.iso --file=NEWDIR/ --importdir=/PSP_GAME/");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Import ok.\n");
    EXPECT_EQ(zt::IsoinfoRead(iso, "/PSP_GAME/NEWDIR/A.BIN"), zt::RandomBytes(3000, 1));
    EXPECT_EQ(zt::IsoinfoRead(iso, "/PSP_GAME/NEWDIR/SUB/B.BIN"), "b");
}

// "--file=." is the current folder under its own name, never a folder named "." in the image.
TEST(ConsoleMode, DotImportsTheCurrentFolderByName) {
    zt::TempDir tmp;
    const fs::path iso = zt::MakeSampleIso(tmp.path());
    zt::WriteTree(tmp.path(), {{"NEWDIR", "", true}, {"NEWDIR/A.BIN", "a"}});
    const zt::CmdResult r = ct::RunIn(tmp / "NEWDIR", "--iso=../sample.iso --file=.");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(zt::IsoinfoRead(iso, "/NEWDIR/A.BIN"), "a");
}

// A disk folder that may not be listed fails the import with the system's reason, and the
// image stays as it was; no "Import ok." with the folder's files missing. The program runs as
// an ordinary user, since the superuser may list any folder.
TEST(ConsoleMode, UnlistableFolderFailsTheImportWithItsReason) {
    zt::TempDir tmp;
    const fs::path iso = zt::MakeSampleIso(tmp.path());
    zt::WriteTree(tmp / "src", {{"NEWDIR", "", true},
                                {"NEWDIR/A.BIN", "a"},
                                {"NEWDIR/LOCKED", "", true},
                                {"NEWDIR/LOCKED/B.BIN", "b"}});
    const std::string before = zt::ReadBytes(iso);
    const fs::path locked = tmp / "src/NEWDIR/LOCKED";
    fs::permissions(locked, fs::perms::none);
    std::string strAsUser;
    if (::geteuid() == 0) {
        // What the program touches is opened up to the user it runs as.
        fs::permissions(tmp.path(), fs::perms::all);
        fs::permissions(iso, fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
        strAsUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const zt::CmdResult r = zt::RunCmd("cd " + zt::ShellQuote((tmp / "src").string()) + " && " + strAsUser +
                                       zt::ShellQuote(zt::ProgramPath().string()) +
                                       " --iso=../sample.iso --file=NEWDIR");
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(r.code, 255) << r.err;
    EXPECT_EQ(r.out, "Import error: " + locked.string() + "\r\nReading the folder failed\r\n" +
                         std::make_error_code(std::errc::permission_denied).message() +
                         "\r\nThe operation was rolled back; the ISO is unchanged\n");
    EXPECT_EQ(zt::ReadBytes(iso), before);
}

// Raw images: the replaced file reads back from the user data, and every stored sector still
// has valid sync, header, EDC and parity by an independent check.
class ConsoleModeRaw : public testing::TestWithParam<int> {};

TEST_P(ConsoleModeRaw, ImportKeepsEverySectorValid) {
    const int mode = GetParam();
    zt::TempDir tmp;
    const fs::path raw = zt::MakeSampleIso(tmp.path(), mode);
    // Larger than the old 5000 bytes, so the file has to move or grow.
    const std::string content = zt::RandomBytes(9000, 7);
    zt::WriteBytes(tmp / "EBOOT.BIN", content);
    const zt::CmdResult r =
        ct::RunIn(tmp.path(), "--iso=" + raw.filename().string() + " --file=EBOOT.BIN --importdir=PSP_GAME/SYSDIR");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(zt::CheckRawImage(raw, mode), std::vector<int64_t>{});
    zt::ExtractUserData(raw, tmp / "plain.iso", mode);
    EXPECT_EQ(zt::IsoinfoRead(tmp / "plain.iso", "/PSP_GAME/SYSDIR/EBOOT.BIN"), content);
    EXPECT_EQ(zt::IsoinfoRead(tmp / "plain.iso", "/PSP_GAME/USRDIR/DATA.BIN"),
              zt::ReadBytes(tmp / "tree/PSP_GAME/USRDIR/DATA.BIN"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleModeRaw, testing::Values(1, 2));

}  // namespace
