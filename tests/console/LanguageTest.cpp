// The language of the program's texts follows the locale (ZOLT_LANG forces one): messages of
// the image core and of the command line, usage errors and help, in Chinese or English.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

// Runs the program in dir with only the given locale variables set.
zt::CmdResult RunInLocale(const zt::TempDir& dir, const std::string& env, const std::string& args) {
    return zt::RunCmd("cd " + zt::ShellQuote(dir.path().string()) +
                      " && env -u ZOLT_LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + env + " " +
                      zt::ShellQuote(zt::ProgramPath().string()) + " " + args);
}

struct LocaleCase {
    const char* env;
    bool chinese;
};

const LocaleCase kLocales[] = {
    {"LANG=en_US.UTF-8", false},
    {"LANG=zh_CN.UTF-8", true},
    {"LANG=C", false},
    {"", false},
    {"LANG=zh_TW.UTF-8", true},
    {"LANG=zh_CN.UTF-8 LC_MESSAGES=en_GB.UTF-8", false},
    {"LANG=en_US.UTF-8 LC_ALL=zh_CN.UTF-8", true},
    {"LC_ALL=en_US.UTF-8 LANGUAGE=zh_CN:en", true},
    {"LANG=zh_CN.UTF-8 ZOLT_LANG=en", false},
    {"LANG=en_US.UTF-8 ZOLT_LANG=zh", true},
};

class Locales : public testing::TestWithParam<LocaleCase> {};

// A missing image: the reason from the file layer and the command's own fallback text.
TEST_P(Locales, MissingImage) {
    const LocaleCase& c = GetParam();
    zt::TempDir tmp;
    const zt::CmdResult r = RunInLocale(tmp, c.env, "ls missing.iso");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, c.chinese ? "zolt_umd: missing.iso: 没有那个文件或目录\n"
                               : "zolt_umd: missing.iso: No such file or directory\n");
}

TEST_P(Locales, UsageErrorAndHelp) {
    const LocaleCase& c = GetParam();
    zt::TempDir tmp;
    const zt::CmdResult bad = RunInLocale(tmp, c.env, "ls a.iso -x");
    EXPECT_EQ(bad.code, 2);
    const std::string head = c.chinese ? "zolt_umd ls: 未知的选项 '-x'\n用法: zolt_umd ls IMAGE [DIR] [-r] [--json]\n    每项一行"
                                       : "zolt_umd ls: unknown option '-x'\nusage: zolt_umd ls IMAGE [DIR] [-r] [--json]\n    One line an entry";
    EXPECT_EQ(bad.err.substr(0, head.size()), head) << bad.err;

    const zt::CmdResult help = RunInLocale(tmp, c.env, "help");
    EXPECT_EQ(help.code, 0);
    const char* const pEnglish[] = {"Usage of all commands or of one.", "usage: zolt_umd help", "The console import mode:",
                                    "Exit status: 0 success"};
    const char* const pChinese[] = {"所有命令或某个命令的用法。", "用法: zolt_umd help", "控制台导入模式:", "退出状态: 0 成功"};
    for (const char* p : c.chinese ? pChinese : pEnglish) EXPECT_NE(help.out.find(p), std::string::npos) << p;
    for (const char* p : c.chinese ? pEnglish : pChinese) EXPECT_EQ(help.out.find(p), std::string::npos) << p;
    EXPECT_EQ(RunInLocale(tmp, c.env, "--help").out, help.out);
}

// The console import mode's texts, which scripts of either language read.
TEST_P(Locales, ConsoleImportMode) {
    const LocaleCase& c = GetParam();
    zt::TempDir tmp;
    const zt::CmdResult r = RunInLocale(tmp, c.env, "--iso=missing.iso --file=x.bin");
    EXPECT_NE(r.out.find(c.chinese ? "打开ISO文件 missing.iso 出错。" : "Open iso file missing.iso error."), std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Locales, testing::ValuesIn(kLocales),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

}  // namespace
