// The message table and the error record of the image core.
#include <gtest/gtest.h>

#include <string>

#include "iso/ZOLT_ISO_Raw.h"

namespace {

// Opens the protected error helpers to the test.
struct Recorder : CZOLT_ISO_Raw {
    using CZOLT_ISO_Raw::SetErrorMsg;
    using CZOLT_ISO_Raw::SetErrorText;
    // Returns the line on which the macro stands, so the caller can predict the recorded line
    // number.
    int Record(uint32_t idx, int a, int b, int c) {
        // The return must stay directly below the macro, because __LINE__ - 1 points at the line
        // above it.
        ZOLT_SET_ERROR(idx, a, b, c);
        return __LINE__ - 1;
    }
    int RecordPlain(uint32_t idx) {
        ZOLT_SET_ERROR(idx);
        return __LINE__ - 1;
    }
};

// Valid indexes run from 0 to 57. 58, the first one past the end, and the largest uint32_t both
// yield the fallback text.
TEST(RawMessages, TableHoldsTheTextsByIndex) {
    CZOLT_ISO_Raw raw;
    EXPECT_EQ(raw.m_nMsgCount, 58u);
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "读取ISO信息失败"},
        {1, "未知的 2352 Mode"},
        {8, "逻辑块Size不为 2048 , (%d)"},
        {17, "参数错误"},
        {19, "参数错误 a_ParentDirEnt.size_le = %08X , nLbaOffset = %d , (2048-DEF_FN_make_DirLen(0)) = %d"},
        {28, "没找到文件"},
        {42, "当前LAB块不足以容得下写入的数据\xEF\xBC\x8C你可以先写偏移0\xEF\xBC\x8C扩大文件后再写偏移"},
        {44, "目录空间不足"},
        {49, "文件结构版本不为 2 or 1"},
        {50, "有多个文件名只差大小写或版本号,请写出其中一个的完整名称: %s"},
        {51, "卷描述符集没有结束符(扇区 %d 既不是卷描述符也不是结束符),不是完整的ISO9660卷"},
        {57, "此目录的 . 目录项带有无法识别的系统使用数据,新目录项无法与之一致,所以不能写入此目录"},
        {58, "<NoString>"},
        {0xFFFFFFFFu, "<NoString>"},
    };
    for (const auto& [idx, text] : cases) EXPECT_EQ(raw.GetMsg(idx), text) << idx;
    // No slot inside the table may be empty; the bound has to move together with the count checked
    // above.
    for (uint32_t i = 0; i < 58; ++i) EXPECT_FALSE(raw.GetMsg(i).empty()) << i;
}

// Record passes three values every time, but message 8 shows only the first; the surplus ones
// leave no trace in the text. 0x800 appears as 00000800 through %08X.
TEST(RawMessages, RecordNamesModuleLineAndFormattedMessage) {
    Recorder r;
    EXPECT_TRUE(r.m_strLastError.empty());
    const int line = r.Record(19, 0x800, 2001, 2000);
    EXPECT_EQ(r.m_strLastError, "file: " + std::string(__FILE__) + "\r\nline: " + std::to_string(line) +
                                    "\r\n参数错误 a_ParentDirEnt.size_le = 00000800 , nLbaOffset = 2001 , "
                                    "(2048-DEF_FN_make_DirLen(0)) = 2000");
    r.Record(6, 2, 1, 0);
    // The message follows the last line break, so cutting there drops the file and line parts.
    EXPECT_EQ(r.m_strLastError.substr(r.m_strLastError.rfind("\r\n") + 2), "不支持的 卷描述 2.1");
    r.Record(8, -1, 0, 0);
    EXPECT_EQ(r.m_strLastError.substr(r.m_strLastError.rfind("\r\n") + 2), "逻辑块Size不为 2048 , (-1)");
    // An index outside the table still records file and line, with the fallback as its message.
    const int plain = r.RecordPlain(99);
    EXPECT_EQ(r.m_strLastError,
              "file: " + std::string(__FILE__) + "\r\nline: " + std::to_string(plain) + "\r\n<NoString>");
}

// The percent signs must come through unchanged: the text is not treated as a format, for which no
// arguments exist here.
TEST(RawMessages, TextRecordKeepsTheTextVerbatim) {
    Recorder r;
    r.SetErrorText("iso/ZOLT_ISO_BASE.cpp", 321, "100% sure: %d %s");
    EXPECT_EQ(r.m_strLastError, "file: iso/ZOLT_ISO_BASE.cpp\r\nline: 321\r\n100% sure: %d %s");
}

}  // namespace
