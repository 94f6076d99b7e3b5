// undo and the one-line recovery report, end to end through the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/ConsoleTestSupport.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

TEST(UndoCommand, UndoesTheLastChangeOnceAndInfoTellsWhetherItCan) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(7000, 3));
    EXPECT_NE(ct::RunIn(tmp.path(), "info sample.iso").out.find("undo data: none\n"), std::string::npos);
    ASSERT_EQ(ct::RunIn(tmp.path(), "import sample.iso NEW.BIN").code, 0);
    const std::string before = zt::ReadBytes(image);
    ASSERT_EQ(ct::RunIn(tmp.path(), "replace sample.iso /PSP_GAME/SYSDIR/EBOOT.BIN NEW.BIN").code, 0);
    EXPECT_NE(ct::RunIn(tmp.path(), "info sample.iso").out.find(" bytes, undo restores the image as before its last change\n"),
              std::string::npos);

    const zt::CmdResult undo = ct::RunIn(tmp.path(), "undo sample.iso");
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(undo.out, "");
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_EQ(zt::IsoinfoRead(image, "/NEW.BIN"), zt::RandomBytes(7000, 3)) << "the change before stays";

    const zt::CmdResult again = ct::RunIn(tmp.path(), "undo sample.iso");
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("没有可撤销的操作"), std::string::npos) << again.err;
    EXPECT_TRUE(zt::ReadBytes(image) == before);
}

// An operation cut off after its first image write leaves its journal; the next start of the
// program, a command or the console mode, puts the image back and says so in one line.
TEST(Recovery, ReportedInOneLineByCommandsAndTheConsoleMode) {
    struct Case {
        const char* args;
        bool toStdout;  // the console mode reports on standard output, commands on standard error
    };
    for (const Case& c : {Case{"ls sample.iso", false}, Case{"--iso=sample.iso --file=NEW.BIN", true}}) {
        SCOPED_TRACE(c.args);
        zt::TempDir tmp;
        const fs::path image = zt::MakeSampleIso(tmp.path());
        zt::WriteBytes(tmp / "NEW.BIN", "new");
        const std::string before = zt::ReadBytes(image);
        const pid_t pid = ::fork();
        if (pid == 0) {
            CUmdTool tool;
            if (!tool.Open(image, true, 2)) ::_exit(2);
            CZOLT_ISO_Raw::Txn txn(*tool.Image());
            const std::string junk(2048, 'x');
            if (!tool.Image()->WriteSector(junk.data(), 17)) ::_exit(3);
            ::_exit(0);  // no unwinding: as if killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_FALSE(zt::ReadBytes(image) == before);

        const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string line = c.toStdout ? "发现被中断的操作,已把ISO恢复到该操作之前的状态\n"
                                            : "sample.iso: 发现被中断的操作,已把ISO恢复到该操作之前的状态\n";
        EXPECT_NE((c.toStdout ? r.out : r.err).find(line), std::string::npos) << r.out << r.err;
        if (!c.toStdout) {
            EXPECT_TRUE(zt::ReadBytes(image) == before);
        }
        EXPECT_FALSE(fs::exists(tmp / "sample.iso.zolt-journal"));
    }
}

}  // namespace
