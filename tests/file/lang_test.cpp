// The language choice and the catalogue look-up under every text of the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_LangCatalogues.h"

namespace {

// Sets the locale variables of one case and puts the old ones back afterwards.
class ScopedEnvironment {
public:
    // Each of the five variables is either set from values or removed, so nothing from the
    // surrounding environment reaches a case; an empty map removes them all. The old value is
    // copied into a string before the change, because the pointer from getenv may not survive
    // setenv or unsetenv.
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* pName : {"ZOLT_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* pOld = std::getenv(pName);
            m_saved.emplace_back(pName, pOld ? std::optional<std::string>(pOld) : std::nullopt);
            const auto it = values.find(pName);
            if (it == values.end())
                ::unsetenv(pName);
            else
                ::setenv(pName, it->second.c_str(), 1);
        }
    }
    // A variable that was not set is removed again instead of being set to an empty text.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt stands for a variable that was not set, which is kept apart from one set to an empty
    // text.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Restores the language the test program runs in.
class LangTest : public ::testing::Test {
protected:
    // The language is state of the whole process. TearDown also runs after a failed assertion, so
    // a test that stops while in English does not affect the next one.
    void TearDown() override { ZOLT_SetLanguage(ZOLT_Language::Chinese); }
};

// A catalogue as msgfmt lays it out: header, sorted originals, translations, strings.
std::vector<unsigned char> MakeMo(const std::vector<std::pair<std::string, std::string>>& sorted) {
    // The pairs are written in the order given, without sorting. Callers must pass them sorted by
    // original text, or the binary search misses entries.
    const uint32_t n = uint32_t(sorted.size());
    // The header is seven 32-bit words, 28 bytes, and each table entry is a length and an offset,
    // 8 bytes. With two pairs the originals' table is at 28, the translations' at 44 and the
    // strings at 60.
    const uint32_t nOrig = 28, nTrans = nOrig + 8 * n;
    uint32_t nAt = nTrans + 8 * n;
    std::vector<uint32_t> words = {0x950412de, 0, n, nOrig, nTrans, 0, nAt};
    std::string strings;
    std::vector<uint32_t> orig, trans;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [from, to] : sorted) {
            // All originals are stored first, then all translations. The offset is taken before
            // the string is appended, so it names the string's start. For alpha/A and beta/B the
            // offsets are 60 and 66, then 71 and 73. The stored length leaves out the closing zero
            // byte.
            const std::string& s = pass == 0 ? from : to;
            (pass == 0 ? orig : trans).insert((pass == 0 ? orig : trans).end(), {uint32_t(s.size()), nAt + uint32_t(strings.size())});
            strings += s;
            strings += '\0';
        }
    words.insert(words.end(), orig.begin(), orig.end());
    words.insert(words.end(), trans.begin(), trans.end());
    std::vector<unsigned char> mo;
    // Words are split into bytes lowest first, so the catalogue is little-endian whatever the
    // machine.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) mo.push_back(uint8_t(w >> (8 * i)));
    mo.insert(mo.end(), strings.begin(), strings.end());
    return mo;
}

TEST_F(LangTest, LocaleNamesChooseTheLanguage) {
    const struct {
        const char* pLocale;
        ZOLT_Language want;
    } kCases[] = {
        {"zh_CN.UTF-8", ZOLT_Language::Chinese}, {"zh_TW", ZOLT_Language::Chinese},  {"zh", ZOLT_Language::Chinese},
        {"en_US.UTF-8", ZOLT_Language::English}, {"fr_FR", ZOLT_Language::English}, {"C", ZOLT_Language::English},
        {"", ZOLT_Language::English},            {nullptr, ZOLT_Language::English},
    };
    // The null row is printed as "(none)", since a null char pointer must not be streamed.
    for (const auto& c : kCases)
        EXPECT_EQ(ZOLT_LanguageOfLocale(c.pLocale), c.want) << (c.pLocale ? c.pLocale : "(none)");
}

TEST_F(LangTest, EnvironmentIsReadInGettextsOrder) {
    using Env = std::map<std::string, std::string>;
    // The rows show the precedence: ZOLT_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG. LANGUAGE may
    // be a list separated by colons, and its first entry decides: "zh_CN:en_US" gives Chinese.
    const struct {
        Env env;
        ZOLT_Language want;
    } kCases[] = {
        {{}, ZOLT_Language::English},
        {{{"LANG", "zh_CN.UTF-8"}}, ZOLT_Language::Chinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, ZOLT_Language::English},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, ZOLT_Language::Chinese},
        {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, ZOLT_Language::English},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en_US"}}, ZOLT_Language::Chinese},
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "en_US:zh_CN"}}, ZOLT_Language::English},
        // An empty variable counts as unset.
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}, {"LANGUAGE", ""}}, ZOLT_Language::Chinese},
        // ZOLT_LANG overrides the locale both ways.
        {{{"LANG", "zh_CN.UTF-8"}, {"ZOLT_LANG", "en"}}, ZOLT_Language::English},
        {{{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}, {"ZOLT_LANG", "zh"}}, ZOLT_Language::Chinese},
    };
    for (const auto& c : kCases) {
        // Built inside the loop, so the old environment is back before the next row sets its own.
        ScopedEnvironment scoped(c.env);
        std::string strCase;
        for (const auto& [k, v] : c.env) strCase += k + "=" + v + " ";
        EXPECT_EQ(ZOLT_LanguageFromEnvironment(), c.want) << strCase;
    }
}

TEST_F(LangTest, TextsComeInTheChosenLanguage) {
    ZOLT_SetLanguage(ZOLT_Language::English);
    EXPECT_STREQ(ZT("没找到文件"), "File not found");
    // A text that no catalogue holds comes back unchanged.
    EXPECT_STREQ(ZT("not a text of the program"), "not a text of the program");
    EXPECT_STREQ(ZT("missing argument"), "missing argument");
    ZOLT_SetLanguage(ZOLT_Language::Chinese);
    EXPECT_EQ(ZOLT_CurrentLanguage(), ZOLT_Language::Chinese);
    EXPECT_STREQ(ZT("没找到文件"), "没找到文件");
    // Originals may be Chinese or English. This one is English, so it is translated in Chinese and
    // was returned as it is in English above.
    EXPECT_STREQ(ZT("missing argument"), "缺少参数");
    // A format keeps its directives in the other language.
    ZOLT_SetLanguage(ZOLT_Language::English);
    char buf[200];
    // The arguments are passed in the same order for both languages, so a translation must keep
    // the number, type and order of the directives.
    std::snprintf(buf, sizeof buf, ZT("不支持的 卷描述 %d.%d"), 2, 1);
    EXPECT_STREQ(buf, "Unsupported volume descriptor 2.1");
}

TEST_F(LangTest, CataloguesAreFoundByBinarySearch) {
    // "delta" has an empty translation, which counts as not found. The other misses try the edges
    // of the search: "al" is only a prefix of an entry, "aaa" and the empty text sort before the
    // first entry, and "omega" sorts after the last.
    const std::vector<unsigned char> mo = MakeMo({{"alpha", "A"}, {"beta", "B"}, {"delta", ""}, {"gamma", "G"}});
    const struct {
        const char* pText;
        const char* pWant;
    } kCases[] = {{"alpha", "A"}, {"beta", "B"}, {"gamma", "G"}, {"delta", nullptr}, {"al", nullptr},
                  {"omega", nullptr}, {"", nullptr}, {"aaa", nullptr}};
    for (const auto& c : kCases) {
        const char* pGot = ZOLT_LookUpCatalogue(mo.data(), mo.size(), c.pText);
        if (c.pWant)
            EXPECT_STREQ(pGot, c.pWant) << c.pText;
        else
            EXPECT_EQ(pGot, nullptr) << c.pText;
    }
}

TEST_F(LangTest, DamagedCataloguesFindNothing) {
    std::vector<unsigned char> mo = MakeMo({{"alpha", "A"}, {"beta", "B"}});
    // Every truncation: never a read past the end, never a wrong answer.
    for (size_t n = 0; n < mo.size(); ++n) {
        // Only the size passed is shortened; the buffer stays whole. At n = 74 the "B" at offset
        // 73 is inside the size but its closing zero is not, yet strcmp still finds that zero in
        // the buffer.
        const char* pGot = ZOLT_LookUpCatalogue(mo.data(), n, "beta");
        EXPECT_TRUE(pGot == nullptr || std::strcmp(pGot, "B") == 0) << n;
    }
    std::vector<unsigned char> badMagic = mo;
    badMagic[0] ^= 1;
    EXPECT_EQ(ZOLT_LookUpCatalogue(badMagic.data(), badMagic.size(), "alpha"), nullptr);
    std::vector<unsigned char> hugeOffset = mo;
    // The first entry's length is at bytes 28 to 31 and its offset at 32 to 35, lowest byte first.
    // Byte 35 is the highest, so the offset of 60 becomes 0x7f00003c.
    hugeOffset[28 + 4 + 3] = 0x7f;  // the first original's offset far past the end
    EXPECT_EQ(ZOLT_LookUpCatalogue(hugeOffset.data(), hugeOffset.size(), "alpha"), nullptr);
}

TEST_F(LangTest, TheProgramCarriesBothCatalogues) {
    // 28 bytes is the header alone, so each built-in catalogue must hold more than that.
    ASSERT_GT(g_ZoltCatalogueEn.nSize, 28u);
    ASSERT_GT(g_ZoltCatalogueZh.nSize, 28u);
    // The catalogue is passed in directly, so the answer does not depend on the language currently
    // set.
    EXPECT_STREQ(ZOLT_LookUpCatalogue(g_ZoltCatalogueEn.pBytes, g_ZoltCatalogueEn.nSize, "已取消"), "Cancelled");
}

}  // namespace
