// The bash completion, sourced into a real bash and called as bash calls it: command words,
// options, disk paths and, after an image, the image's own paths as the program lists them.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

// COMPREPLY, sorted, one a line, for the words typed so far (the last is being completed).
std::string Complete(const zt::TempDir& dir, const std::string& strWords) {
    const std::string strScript = std::string(ZOLT_SOURCE_DIR) + "/packaging/zolt_umd.bash";
    const std::string strBash = "HOME=" + zt::ShellQuote(dir.path().string()) + "; source " + zt::ShellQuote(strScript) + "; _zolt_umd_program=" +
                                zt::ShellQuote(zt::ProgramPath().string()) + "; COMP_WORDS=(" + strWords +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zolt_umd 2>/dev/null;"
                                " printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    return zt::RunCmd("cd " + zt::ShellQuote(dir.path().string()) + " && bash -c " + zt::ShellQuote(strBash)).out;
}

TEST(Completion, CompletesCommandsOptionsAndPaths) {
    zt::TempDir dir;
    (void)zt::MakeSampleIso(dir.path());
    const struct {
        const char* pWords;
        const char* pExpected;
    } cases[] = {
        {"zolt_umd rep", "replace\n"},
        {"zolt_umd help im", "import\n"},
        {"zolt_umd --ver", "--version\n"},
        {"zolt_umd ls sample.iso -", "--json\n-r\n"},
        {"zolt_umd import sample.iso x.bin --d", "--dry-run\n"},
        {"zolt_umd convert sample.iso out.cso --j", "--json\n"},
        {"zolt_umd info samp", "sample.iso\n"},
        {"zolt_umd replace sample.iso /PSP_GAME/US", "/PSP_GAME/USRDIR/\n"},
        {"zolt_umd replace sample.iso /PSP_GAME/USRDIR/D", "/PSP_GAME/USRDIR/DATA.BIN\n"},
        {"zolt_umd export sample.iso F2", "F2047.BIN\nF2048.BIN\nF2049.BIN\n"},
        // An import's target is a folder: files are not offered.
        {"zolt_umd import sample.iso x.bin /", "/EMPTYDIR/\n/PSP_GAME/\n"},
        {"zolt_umd ls sample.iso PSP_GAME/S", "PSP_GAME/SYSDIR/\n"},
        // A count takes nothing; a missing image offers nothing.
        {"zolt_umd grow sample.iso ''", "\n"},
        {"zolt_umd replace missing.iso /P", "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(dir, c.pWords), c.pExpected) << c.pWords;
}

// A name with a space is inserted escaped, as the shell must read it back; an image typed
// escaped, quoted or under ~ is the image the program gets, and its paths are offered; so are
// disk paths after --iso=, whether bash split the word at "=" or not.
TEST(Completion, QuotesWhatItInsertsAndUnquotesTheImage) {
    zt::TempDir dir;
    std::filesystem::copy_file(zt::MakeSampleIso(dir.path()), dir / "my game.iso");
    const struct {
        const char* pWords;
        const char* pExpected;
    } cases[] = {
        {"zolt_umd info my", "my\\ game.iso\n"},
        {"zolt_umd info 'my\\ g'", "my\\ game.iso\n"},
        {"zolt_umd replace 'my\\ game.iso' /PSP_GAME/US", "/PSP_GAME/USRDIR/\n"},
        {"zolt_umd replace '\"my game.iso\"' /PSP_GAME/US", "/PSP_GAME/USRDIR/\n"},
        {"zolt_umd replace \"'my game.iso'\" /PSP_GAME/US", "/PSP_GAME/USRDIR/\n"},
        {"zolt_umd replace '~/my\\ game.iso' /PSP_GAME/US", "/PSP_GAME/USRDIR/\n"},
        {"zolt_umd --iso=my", "--iso=my\\ game.iso\n"},
        {"zolt_umd --iso = my", "my\\ game.iso\n"},
        // What is typed is never run.
        {"zolt_umd replace '$(touch\\ ran)' /P", "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(dir, c.pWords), c.pExpected) << c.pWords;
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

}  // namespace
