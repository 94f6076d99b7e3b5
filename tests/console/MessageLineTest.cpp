// A failure is one line on standard error, "zolt_umd: IMAGE: reason", with LF line ends and
// without the source file and line of the image core's record, which a debugging run keeps.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct LineCase {
    const char* name;
    const char* args;   // run in a folder holding sample.iso
    const char* start;  // how the one line starts
};

const LineCase kLineCases[] = {
    {"MissingImage", "ls missing.iso", "zolt_umd: missing.iso: "},
    {"MissingImageJson", "info missing.iso --json", "zolt_umd: missing.iso: "},
    {"NotInTheImage", "export sample.iso /PSP_GAME/NOPE.BIN out.bin", "zolt_umd: sample.iso: /PSP_GAME/NOPE.BIN: "},
    {"NoImage", "check notes.txt", "zolt_umd: notes.txt: "},
};

class MessageLine : public testing::TestWithParam<LineCase> {};

TEST_P(MessageLine, OneLineNamingTheImage) {
    const LineCase& c = GetParam();
    zt::TempDir tmp;
    zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "notes.txt", std::string(50000, 'n'));
    const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".cpp"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Failures, MessageLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MessageLine, DebuggingKeepsTheSourceLines) {
    zt::TempDir tmp;
    for (const char* args : {"--debug ls missing.iso", "ls missing.iso --debug"}) {
        const zt::CmdResult r = ct::RunIn(tmp.path(), args);
        EXPECT_EQ(r.code, 4) << args;
        EXPECT_NE(r.err.find("\nfile: "), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("\nline: "), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
    const zt::CmdResult byEnv = zt::RunCmd("cd " + zt::ShellQuote(tmp.path().string()) + " && ZOLT_DEBUG=1 " +
                                           zt::ShellQuote(zt::ProgramPath().string()) + " ls missing.iso");
    EXPECT_NE(byEnv.err.find("\nline: "), std::string::npos) << byEnv.err;
    // After a lone "--" it is an argument like any other.
    const zt::CmdResult after = ct::RunIn(tmp.path(), "ls -- --debug");
    EXPECT_EQ(after.err.find("line: "), std::string::npos) << after.err;
}

}  // namespace
