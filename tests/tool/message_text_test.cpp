// Failure texts for people: the core's "file:"/"line:" header goes, the rest stays; as one line
// the remaining lines are joined.
#include <gtest/gtest.h>

#include "tool/ZOLT_MessageText.h"

namespace {

struct TextCase {
    const char* in;
    const char* forUser;
    const char* oneLine;
};

const TextCase kTextCases[] = {
    {"missing.iso\r\n\r\nfile: iso/X.cpp\r\nline: 98\r\nNo such file", "missing.iso\r\n\r\nNo such file",
     "missing.iso: No such file"},
    {"file: a.cpp\r\nline: 7\r\n读取ISO信息失败\r\n块 16 坏了", "读取ISO信息失败\r\n块 16 坏了", "读取ISO信息失败: 块 16 坏了"},
    // A colon of the text's own takes a blank only, ASCII or full-width.
    {"打补丁失败\r\n\r\n失败原因:\r\n不是补丁", "打补丁失败\r\n\r\n失败原因:\r\n不是补丁", "打补丁失败: 失败原因: 不是补丁"},
    {"原因：\nx", "原因：\nx", "原因： x"},
    // Only the record's pair goes: a name that happens to start so, alone, stays.
    {"file: notes.txt\r\nis not an image", "file: notes.txt\r\nis not an image", "file: notes.txt: is not an image"},
    {"line: 3 of the patch", "line: 3 of the patch", "line: 3 of the patch"},
    {"", "", ""},
    {"trailing  \r\n\r\n", "trailing  \r\n\r\n", "trailing"},
};

TEST(MessageText, DropsTheSourceLinesAndJoins) {
    ZOLT_KeepSourceLines(false);
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(ZOLT_ForUser(c.in), c.forUser) << c.in;
        EXPECT_EQ(ZOLT_OneLine(c.in), c.oneLine) << c.in;
    }
    ZOLT_KeepSourceLines(true);
    EXPECT_EQ(ZOLT_ForUser(kTextCases[0].in), kTextCases[0].in);
    ZOLT_KeepSourceLines(false);
    EXPECT_EQ(ZOLT_UnixLineEnds("a\r\nb\rc\n"), "a\nb\rc\n");
}

}  // namespace
