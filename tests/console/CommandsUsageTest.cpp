// Usage errors and help of the command line, and the choice between commands and the
// console import mode.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct UsageCase {
    const char* args;
    const char* command;
    const char* reason;
};

const UsageCase kUsage[] = {
    {"info", "info", "missing argument"},
    {"info a.iso b.iso", "info", "too many arguments"},
    {"ls a.iso -x", "ls", "unknown option '-x'"},
    {"ls a.iso / extra", "ls", "too many arguments"},
    {"export a.iso /X", "export", "missing argument"},
    {"import a.iso", "import", "missing argument"},
    {"replace a.iso /X", "replace", "missing argument"},
    {"write a.iso /X 0", "write", "missing argument"},
    {"grow a.iso", "grow", "missing argument"},
    {"mkpatch a.iso b.iso", "mkpatch", "missing argument"},
    {"mkpatch a.iso b.iso p.zopk --verify --bogus", "mkpatch", "unknown option '--bogus'"},
    {"patch a.iso", "patch", "missing argument"},
    {"diff a.iso", "diff", "missing argument"},
    {"diff a.iso b.iso c.iso", "diff", "too many arguments"},
    {"check", "check", "missing argument"},
    {"check a.iso -r", "check", "unknown option '-r'"},
    {"help nosuch", "help", "unknown command 'nosuch'"},
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// Exit status 2, the reason, then the command's own usage; nothing on standard output and no
// file touched (a.iso does not even exist, so no image is opened or created).
TEST_P(UsageErrors, ReasonThenUsage) {
    const UsageCase& c = GetParam();
    zt::TempDir tmp;
    const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    const std::string head = std::string("zolt_umd ") + c.command + ": " + c.reason + "\nusage: zolt_umd " + c.command + " ";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageErrors, testing::ValuesIn(kUsage),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(Help, ListsEveryCommandAndShowsOne) {
    zt::TempDir tmp;
    const zt::CmdResult all = ct::RunIn(tmp.path(), "help");
    EXPECT_EQ(all.code, 0);
    for (const char* synopsis :
         {"info IMAGE [--json]\n", "ls IMAGE [DIR] [-r] [--json]\n", "export IMAGE ISOPATH DEST\n",
          "import IMAGE SOURCE [ISODIR] [--dry-run [--json]]\n", "replace IMAGE ISOPATH SOURCE [--dry-run [--json]]\n",
          "write IMAGE ISOPATH OFFSET SOURCE [--dry-run [--json]]\n", "grow IMAGE SECTORS [--dry-run [--json]]\n",
          "mkpatch ORIGINAL MODIFIED PATCH [--format zopk|xdelta|bps|ppf] [--secondary S] [--verify] [--delta] [--force]\n", "patch IMAGE PATCH [--dry-run [--json]]\n",
          "diff ORIGINAL MODIFIED [--json]\n", "check IMAGE [--json]\n", "help [COMMAND]\n"})
        EXPECT_NE(all.out.find(std::string("usage: zolt_umd ") + synopsis), std::string::npos) << synopsis;

    const zt::CmdResult one = ct::RunIn(tmp.path(), "help write");
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.out.rfind("usage: zolt_umd write IMAGE ISOPATH OFFSET SOURCE [--dry-run [--json]]\n", 0), 0u) << one.out;
    EXPECT_EQ(one.out.find("usage: zolt_umd grow"), std::string::npos);
}

// --help and -h alone are the first thing a new user types: the commands' help, as "help"
// prints it, the import mode's synopsis included.
TEST(Help, DashDashHelpAndDashHAreHelp) {
    zt::TempDir tmp;
    const zt::CmdResult help = ct::RunIn(tmp.path(), "help");
    ASSERT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("zolt_umd <--iso=a.iso> <--file=file|dir>"), std::string::npos) << help.out;
    for (const char* args : {"--help", "-h"}) {
        const zt::CmdResult r = ct::RunIn(tmp.path(), args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_EQ(r.out, help.out) << args;
        EXPECT_EQ(r.err, "") << args;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Only an exact command word selects a command, and only a first argument starting with "--"
// the console import mode: any other first word (a misspelt command, a word in another case, a
// single dash) is an unknown command, answered with the usage and status 2.
TEST(CommandWord, OtherFirstWordsAreUnknownCommands) {
    zt::TempDir tmp;
    for (const char* word : {"INFO", "Help", "information", "bogus", "-r", "game.iso"}) {
        const zt::CmdResult r = ct::RunIn(tmp.path(), std::string(word) + " x.iso --quiet");
        EXPECT_EQ(r.code, 2) << word;
        EXPECT_EQ(r.out, "") << word;
        const std::string head = std::string("zolt_umd: unknown command '") + word + "'\nzolt_umd COMMAND ARGS...";
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: zolt_umd import IMAGE SOURCE"), std::string::npos) << word;
        EXPECT_TRUE(fs::is_empty(tmp.path())) << word;
    }
    // Options of the import mode are matched without regard to case, its "--" included.
    const zt::CmdResult mode = ct::RunIn(tmp.path(), "--ISO=x.iso");
    EXPECT_EQ(mode.code, 255);
    EXPECT_EQ(mode.out.rfind("Missing required argument: --file.\n", 0), 0u) << mode.out;
}

}  // namespace
