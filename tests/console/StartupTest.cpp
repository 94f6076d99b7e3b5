// What the program loads when it starts: a command or the console mode never the window's
// libraries; without arguments the window module beside the program, and a clear line when
// it is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ZOLT_Version.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;

// The dynamic loader's own account of every library the process opens.
TEST(Startup, CommandsAndTheConsoleModeLoadNoWindowLibrary) {
    for (const char* args : {"help", "info /nonexistent.iso", "--iso=/nonexistent.iso --file=./x", "--help"}) {
        const zt::CmdResult r =
            zt::RunCmd("LD_DEBUG=libs " + zt::ShellQuote(zt::ProgramPath().string()) + " " + args + " 2>&1 >/dev/null");
        EXPECT_NE(r.out.find("libc.so"), std::string::npos) << "LD_DEBUG shows the libraries: " << r.out;
        EXPECT_EQ(r.out.find("libQt"), std::string::npos) << args;
        EXPECT_EQ(r.out.find("zolt_umd_window"), std::string::npos) << args;
    }
}

// A copy of the program without its window module: no crash, one line that names the
// console mode, a failure status, nothing on standard output.
TEST(Startup, WithoutArgumentsAndNoWindowModuleItSaysSo) {
    zt::TempDir dir;
    fs::copy_file(zt::ProgramPath(), dir / "zolt_umd");
    const zt::CmdResult r = zt::RunCmd("env QT_QPA_PLATFORM=offscreen " + zt::ShellQuote((dir / "zolt_umd").string()));
#ifdef ZOLT_WINDOW_MODULE_NAME
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(ZOLT_WINDOW_MODULE_NAME), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zolt_umd --help"), std::string::npos) << r.err;
#else
    // A build without the window prints the usage and says the window is not in it.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--iso="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no window"), std::string::npos) << r.out;
#endif
}

// One argument naming an existing file is an image for the window ("open with", a drop on the
// program's icon); a command word or an option keep their meaning, and a missing file or a
// folder is answered as what it is.
TEST(Startup, OneExistingFileArgumentAsksForTheWindow) {
    zt::TempDir dir;
    fs::copy_file(zt::ProgramPath(), dir / "zolt_umd");
    zt::WriteBytes(dir / "game.iso", "x");
    fs::create_directory(dir / "folder");
    auto run = [&](const std::string& strArg) {
        return zt::RunCmd("cd " + zt::ShellQuote(dir.path().string()) + " && env QT_QPA_PLATFORM=offscreen ./zolt_umd " +
                          strArg);
    };
#ifdef ZOLT_WINDOW_MODULE_NAME
    // The copy has no window module beside it: asking for the window says so.
    const zt::CmdResult window = run("game.iso");
    EXPECT_EQ(window.code, 1);
    EXPECT_NE(window.err.find(ZOLT_WINDOW_MODULE_NAME), std::string::npos) << window.err;
#endif
    for (const char* pArg : {"missing.iso", "folder", "help", "--version"}) {
        const zt::CmdResult r = run(pArg);
        EXPECT_EQ(r.err.find("the window cannot be loaded"), std::string::npos) << pArg << ": " << r.err;
    }
    // A lone name that is no file is answered in one line, not with the whole usage.
    for (const auto& [pArg, pWhy] : {std::pair{"missing.iso", "no such file"}, std::pair{"folder", "is a folder"}}) {
        const zt::CmdResult r = run(pArg);
        EXPECT_EQ(r.code, 4) << pArg;
        EXPECT_EQ(r.out, "") << pArg;
        EXPECT_EQ(r.err.rfind(std::string("zolt_umd: ") + pArg + ": " + pWhy, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(run("--version").out, "zolt_umd " ZOLT_VERSION "\n");
}

}  // namespace
