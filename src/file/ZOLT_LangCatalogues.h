#pragma once
// The compiled catalogues the build carries inside the program (generated from po/*.po),
// and the one platform question the language choice asks.
#include <string>

struct ZOLT_LangCatalogue {
    const unsigned char* pBytes;
    unsigned long nSize;
};

// po/en.po: the Chinese texts in English.
extern const ZOLT_LangCatalogue g_ZoltCatalogueEn;
// po/zh_CN.po: the English texts in Chinese.
extern const ZOLT_LangCatalogue g_ZoltCatalogueZh;

// The user's locale name ("zh_CN.UTF-8", "en_US", "zh-CN"...), empty when none is set.
std::string ZOLT_SystemLocaleName();
