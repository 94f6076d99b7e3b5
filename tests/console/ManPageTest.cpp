// The manual page and the help text name the same commands with the same synopses, so one
// cannot change without the other; groff reads the page without a warning.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "console/Commands.h"
#include "support/Fixtures.h"

namespace {

const std::filesystem::path kManPage = std::filesystem::path(ZOLT_SOURCE_DIR) / "docs" / "zolt_umd.1";

// Text of a lines' tail after a prefix, for every line that has it; man's "\-" read as "-".
std::set<std::string> TailsAfter(const std::string& strText, const std::string& strPrefix) {
    std::set<std::string> tails;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(strPrefix, 0) != 0) continue;
        std::string tail = line.substr(strPrefix.size());
        for (size_t pos; (pos = tail.find("\\-")) != std::string::npos;) tail.erase(pos, 1);
        tails.insert(tail);
    }
    return tails;
}

TEST(ManPage, NamesEveryCommandAsTheHelpDoes) {
    const std::set<std::string> help = TailsAfter(ZOLT_CommandUsage(""), "usage: zolt_umd ");
    const std::set<std::string> man = TailsAfter(zt::ReadBytes(kManPage), ".B zolt_umd ");
    ASSERT_GE(help.size(), 13u);
    for (const std::string& synopsis : help) EXPECT_TRUE(man.count(synopsis)) << "not in the manual: " << synopsis;
    for (const std::string& synopsis : man) {
        // The page's own synopsis lines (window, version, help) are not commands.
        if (synopsis == "--version" || synopsis == "--help") continue;
        EXPECT_TRUE(help.count(synopsis)) << "not in the help: " << synopsis;
    }
}

TEST(ManPage, GroffReadsItWithoutWarnings) {
    const zt::CmdResult r =
        zt::RunCmd("LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 " + zt::ShellQuote(kManPage.string()) + " 2>&1");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

}  // namespace
