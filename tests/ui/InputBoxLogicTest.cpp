// The number box's rules on their own: one table row per typed text.
#include <gtest/gtest.h>

#include "ui/logic/InputBoxLogic.h"

namespace {

enum class Field { Dec, Hex };

struct Case {
    const char* what;
    Field field;
    uint32_t max;
    const char* typed;
    size_t caret;  // hexadecimal field: caret after typing
    uint32_t value;
    const char* dec;
    const char* hex;
    size_t caretAfter;
};

const Case kCases[] = {
    {"decimal shown as hexadecimal", Field::Dec, 1000000, "4096", 0, 4096, "4096", "1000", 0},
    {"hexadecimal upper-cased, shown as decimal", Field::Hex, 1000000, "1f", 2, 31, "31", "1F", 2},
    {"non-hex letter removed, caret back", Field::Hex, 1000000, "1G", 2, 1, "1", "1", 1},
    {"removed in the middle keeps caret on its character", Field::Hex, 1000000, "1G2", 2, 0x12, "18", "12", 1},
    {"junk before and after the caret", Field::Hex, 1000000, "a-b x", 3, 0xAB, "171", "AB", 2},
    {"negative decimal becomes 0", Field::Dec, 1000000, "-5", 0, 0, "0", "0", 0},
    {"decimal above the maximum", Field::Dec, 100, "250", 0, 100, "100", "64", 0},
    {"hexadecimal above the maximum", Field::Hex, 100, "FF", 2, 100, "100", "64", 2},
    {"empty decimal gives 0 and stays empty", Field::Dec, 100, "", 0, 0, "", "0", 0},
    {"empty hexadecimal gives 0", Field::Hex, 100, "", 0, 0, "0", "", 0},
    {"white space and plus sign", Field::Dec, 100, "  +12", 0, 12, "  +12", "C", 0},
    {"decimal stops at the first other character", Field::Dec, 100, "12ab", 0, 12, "12ab", "C", 0},
    {"no digits gives 0", Field::Dec, 100, "abc", 0, 0, "abc", "0", 0},
    {"minus zero is not negative", Field::Dec, 100, "-0", 0, 0, "-0", "0", 0},
    {"value equal to the maximum", Field::Dec, 100, "100", 0, 100, "100", "64", 0},
    {"maximum 0 allows only 0", Field::Hex, 0, "1", 1, 0, "0", "0", 1},
    {"above 2147483647 stays positive", Field::Dec, 0xFFFFFFFFu, "3000000000", 0, 3000000000u, "3000000000", "B2D05E00",
     0},
    {"largest hexadecimal", Field::Hex, 0xFFFFFFFFu, "ffffffff", 8, 0xFFFFFFFFu, "4294967295", "FFFFFFFF", 8},
    {"huge decimal saturates to the maximum", Field::Dec, 50, "99999999999999999999999", 0, 50, "50", "32", 0},
    {"huge hexadecimal saturates to the maximum", Field::Hex, 50, "FFFFFFFFFFFFFFFFFFFF", 20, 50, "50", "32", 2},
    {"non-ASCII bytes removed", Field::Hex, 1000,
     "\xE4\xB8\xAD"
     "A",
     4, 10, "10", "A", 1},
};

// Text typed into one field, as a view forwards it (the hexadecimal field moves the caret).
void TypeInto(CInputBoxLogic& box, Field field, const char* text, size_t& caret) {
    if (field == Field::Dec)
        box.OnDecChanged(text);
    else
        box.OnHexChanged(text, caret);
}

class InputBoxLogicCases : public ::testing::TestWithParam<Case> {};

TEST_P(InputBoxLogicCases, TypedTextGivesValueAndBothFields) {
    const Case& c = GetParam();
    CInputBoxLogic box(0, c.max);
    size_t caret = c.caret;
    TypeInto(box, c.field, c.typed, caret);
    EXPECT_EQ(box.Value(), c.value) << c.what;
    EXPECT_EQ(box.DecText(), c.dec) << c.what;
    EXPECT_EQ(box.HexText(), c.hex) << c.what;
    if (c.field == Field::Hex) {
        EXPECT_EQ(caret, c.caretAfter) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InputBoxLogicCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// The fields are named by what is asked; the line under them shows the maximum and, after a
// typed value above it, says that the value was lowered.
struct LimitCase {
    const char* what;
    ENumberKind kind;
    uint32_t max;
    Field field;
    const char* typed;
    const char* decLabel;
    const char* hexLabel;
    const char* limit;
};

const LimitCase kLimitCases[] = {
    {"offset within the maximum", ENumberKind::Offset, 5000, Field::Dec, "4000", "十进制偏移", "十六进制偏移",
     "最大 5000 (0x1388)"},
    {"offset typed above the maximum", ENumberKind::Offset, 5000, Field::Dec, "99999", "十进制偏移", "十六进制偏移",
     "超过最大值 5000 (0x1388),已改为最大值"},
    {"sector count typed above the maximum in hexadecimal", ENumberKind::SectorCount, 100, Field::Hex, "FFF",
     "十进制扇区数", "十六进制扇区数", "超过最大值 100 (0x64),已改为最大值"},
    {"sector count equal to the maximum", ENumberKind::SectorCount, 100, Field::Dec, "100", "十进制扇区数",
     "十六进制扇区数", "最大 100 (0x64)"},
    {"negative is raised to 0, not over", ENumberKind::Offset, 100, Field::Dec, "-5", "十进制偏移", "十六进制偏移",
     "最大 100 (0x64)"},
};

class InputBoxLimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InputBoxLimitCases, LabelsAndLimitLine) {
    const LimitCase& c = GetParam();
    CInputBoxLogic box(0, c.max, c.kind);
    size_t caret = 0;
    TypeInto(box, c.field, c.typed, caret);
    EXPECT_EQ(box.DecLabel(), c.decLabel) << c.what;
    EXPECT_EQ(box.HexLabel(), c.hexLabel) << c.what;
    EXPECT_EQ(box.LimitText(), c.limit) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, InputBoxLimitCases, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(InputBoxLogic, OverNoticeLastsUntilAValueWithinTheMaximum) {
    CInputBoxLogic box(0, 5000);
    EXPECT_FALSE(box.WentOver());
    box.OnDecChanged("99999");
    EXPECT_TRUE(box.WentOver());
    EXPECT_EQ(box.DecText(), "5000");
    box.OnDecChanged("5000");  // the lowered text itself, as the field now reads
    EXPECT_FALSE(box.WentOver());
    size_t caret = 5;
    box.OnHexChanged("FFFFF", caret);
    EXPECT_TRUE(box.WentOver());
    box.OnHexChanged("12", caret);
    EXPECT_FALSE(box.WentOver());
    EXPECT_EQ(box.LimitText(), "最大 5000 (0x1388)");
}

TEST(InputBoxLogic, InitialValueAboveMaximumShowsMaximum) {
    CInputBoxLogic box(5000, 4096);
    EXPECT_EQ(box.Value(), 4096u);
    EXPECT_EQ(box.DecText(), "4096");
    EXPECT_EQ(box.HexText(), "1000");
}

TEST(InputBoxLogic, InitialValueWithinMaximumIsKept) {
    CInputBoxLogic box(31, 4096);
    EXPECT_EQ(box.Value(), 31u);
    EXPECT_EQ(box.DecText(), "31");
    EXPECT_EQ(box.HexText(), "1F");
}

TEST(InputBoxLogic, FieldsFollowEachOtherAcrossEdits) {
    CInputBoxLogic box(0, 0x10000);
    box.OnDecChanged("255");
    EXPECT_EQ(box.HexText(), "FF");
    size_t caret = 3;
    box.OnHexChanged("FFx", caret);
    EXPECT_EQ(box.Value(), 255u);
    EXPECT_EQ(caret, 2u);
    box.OnHexChanged("1000", caret);
    EXPECT_EQ(box.DecText(), "4096");
    box.OnDecChanged("-1");
    EXPECT_EQ(box.HexText(), "0");
}

}  // namespace
