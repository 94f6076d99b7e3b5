// The locale as gettext reads it: LANGUAGE's first entry, then LC_ALL, LC_MESSAGES, LANG.
#include <cstdlib>

#include "file/ZOLT_LangCatalogues.h"

std::string ZOLT_SystemLocaleName() {
    for (const char* pName : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* p = std::getenv(pName);
        if (!p || !*p) continue;
        // LANGUAGE lists languages by preference, separated by colons.
        std::string strFirst(p);
        strFirst.resize(strFirst.find(':') == std::string::npos ? strFirst.size() : strFirst.find(':'));
        if (!strFirst.empty()) return strFirst;
    }
    return {};
}
