#include "file/ZOLT_Lang.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file/ZOLT_LangCatalogues.h"

namespace {

// 0 until the language is chosen, then 1 + the language.
std::atomic<int> s_nLanguage{0};

constexpr uint32_t kMoMagic = 0x950412de;
constexpr uint32_t kMoMagicSwapped = 0xde120495;

uint32_t Word(const unsigned char* p, bool bSwapped) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return bSwapped ? (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24) : v;
}

// The NUL-terminated string a descriptor (length, offset) of the catalogue points at, or
// nullptr when it lies outside the catalogue.
const char* DescribedString(const unsigned char* pMo, unsigned long nSize, uint32_t nTable, uint32_t i, bool bSwapped) {
    const uint64_t nAt = uint64_t(nTable) + uint64_t(i) * 8;
    if (nAt + 8 > nSize) return nullptr;
    const uint32_t nLen = Word(pMo + nAt, bSwapped);
    const uint32_t nOffset = Word(pMo + nAt + 4, bSwapped);
    if (uint64_t(nOffset) + nLen >= nSize || pMo[nOffset + nLen] != 0) return nullptr;
    return reinterpret_cast<const char*>(pMo + nOffset);
}

const char* LanguageOfEnvironmentVariable() {
    const char* p = std::getenv("ZOLT_LANG");
    return p && *p ? p : nullptr;
}

}  // namespace

ZOLT_Language ZOLT_LanguageOfLocale(const char* pLocale) {
    return pLocale && std::strncmp(pLocale, "zh", 2) == 0 ? ZOLT_Language::Chinese : ZOLT_Language::English;
}

ZOLT_Language ZOLT_LanguageFromEnvironment() {
    if (const char* p = LanguageOfEnvironmentVariable()) return ZOLT_LanguageOfLocale(p);
    return ZOLT_LanguageOfLocale(ZOLT_SystemLocaleName().c_str());
}

ZOLT_Language ZOLT_CurrentLanguage() {
    int n = s_nLanguage.load(std::memory_order_acquire);
    if (n == 0) {
        n = 1 + int(ZOLT_LanguageFromEnvironment());
        int nNone = 0;
        // Two threads asking first agree on one answer: the first one stored.
        if (!s_nLanguage.compare_exchange_strong(nNone, n, std::memory_order_acq_rel)) n = nNone;
    }
    return ZOLT_Language(n - 1);
}

void ZOLT_SetLanguage(ZOLT_Language lang) { s_nLanguage.store(1 + int(lang), std::memory_order_release); }

const char* ZOLT_LookUpCatalogue(const unsigned char* pMo, unsigned long nSize, const char* pText) {
    if (!pMo || nSize < 28 || !pText || !*pText) return nullptr;
    const uint32_t nMagic = Word(pMo, false);
    if (nMagic != kMoMagic && nMagic != kMoMagicSwapped) return nullptr;
    const bool bSwapped = nMagic == kMoMagicSwapped;
    const uint32_t nCount = Word(pMo + 8, bSwapped);
    const uint32_t nOriginals = Word(pMo + 12, bSwapped);
    const uint32_t nTranslations = Word(pMo + 16, bSwapped);
    // The original texts are sorted by their bytes: a binary search finds one.
    uint32_t nLow = 0, nHigh = nCount;
    while (nLow < nHigh) {
        const uint32_t nMid = nLow + (nHigh - nLow) / 2;
        const char* pOriginal = DescribedString(pMo, nSize, nOriginals, nMid, bSwapped);
        if (!pOriginal) return nullptr;
        const int nOrder = std::strcmp(pOriginal, pText);
        if (nOrder == 0) {
            const char* pTranslation = DescribedString(pMo, nSize, nTranslations, nMid, bSwapped);
            return pTranslation && *pTranslation ? pTranslation : nullptr;
        }
        if (nOrder < 0)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nullptr;
}

const char* ZOLT_Translate(const char* pText) {
    // en.mo turns the Chinese texts into English, zh_CN.mo the English ones into Chinese; a
    // text already in the chosen language is in neither and comes back as it is.
    const ZOLT_LangCatalogue& cat = ZOLT_CurrentLanguage() == ZOLT_Language::English ? g_ZoltCatalogueEn : g_ZoltCatalogueZh;
    const char* pFound = ZOLT_LookUpCatalogue(cat.pBytes, cat.nSize, pText);
    return pFound ? pFound : pText;
}
