#pragma once
// The program's language: Chinese or English, chosen once per process from the locale.
// Every user-facing text stays in the code in the language it was written in and is wrapped
// in ZT("..."), which returns it in the chosen language from the catalogues compiled into the
// program (po/en.po holds the Chinese texts' English, po/zh_CN.po the English texts' Chinese).
// ZT_NOOP("...") only marks a text of a static table for the catalogues; it is translated
// where it is used.

enum class ZOLT_Language { Chinese, English };

// The chosen language: ZOLT_LANG=zh|en when set, otherwise the user's locale (zh_* is
// Chinese, everything else English).
ZOLT_Language ZOLT_CurrentLanguage();
// Sets the language for the rest of the process (tests, and a choice made by hand).
void ZOLT_SetLanguage(ZOLT_Language lang);
// The language a locale name stands for ("zh_CN.UTF-8", "zh", "en_US", "C", ""...).
ZOLT_Language ZOLT_LanguageOfLocale(const char* pLocale);
// The language the environment asks for, without the one already chosen: ZOLT_LANG, then the
// system's locale (LANGUAGE's first entry, LC_ALL, LC_MESSAGES, LANG on Linux; the user's
// interface language on Windows).
ZOLT_Language ZOLT_LanguageFromEnvironment();

// The text in the chosen language; the text itself when the catalogue has none for it.
// The result lives as long as the program. format_arg lets the compiler check printf
// arguments against the literal passed in.
__attribute__((format_arg(1))) const char* ZOLT_Translate(const char* pText);
// The translation a compiled catalogue (.mo bytes) holds for pText, or nullptr.
const char* ZOLT_LookUpCatalogue(const unsigned char* pMo, unsigned long nSize, const char* pText);

#define ZT(text) ZOLT_Translate(text)
#define ZT_NOOP(text) text
