// On Windows the user's interface language decides: any Chinese one is "zh".
#include <windows.h>

#include "file/ZOLT_LangCatalogues.h"

std::string ZOLT_SystemLocaleName() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE ? "zh" : "en";
}
