#include <windows.h>

#include "console/ConsolePlatform.h"
#include "file/ZOLT_Lang.h"

const char* ZOLT_ImportUsageLines() {
    return ZT("zolt_umd <--iso=a.iso> <--file=file|dir> [--importdir=pspdir] [--quiet] [--log]\n"
              "example:\n"
              "    zolt_umd --iso=c:\\umd0001.iso --file=.\\EBOOT.BIN --importdir=PSP_GAME/SYSDIR --log\n"
              "    zolt_umd --iso=umd0002.iso --file=.\\PSP_GAME --log --quiet\n");
}

bool ZOLT_TextModeAddsCr() { return true; }

// A console answers GetConsoleMode; a pipe, a file or NUL does not (the C runtime's isatty
// takes NUL for a terminal).
bool ZOLT_StderrIsTerminal() {
    DWORD dwMode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &dwMode) != 0;
}

// The rules of CommandLineToArgvW: 2n backslashes and a quote are n backslashes and the end of
// the quoted part, 2n+1 and a quote n backslashes and a literal quote; other backslashes count
// as themselves.
std::string ZOLT_QuoteArgument(const std::string& strArg) {
    if (strArg.find_first_of(" \t\"") == std::string::npos) return strArg;
    std::string strOut = "\"";
    size_t nSlashes = 0;
    for (const char c : strArg) {
        if (c == '\\') {
            ++nSlashes;
            continue;
        }
        strOut.append(c == '"' ? 2 * nSlashes + 1 : nSlashes, '\\');
        nSlashes = 0;
        strOut += c;
    }
    strOut.append(2 * nSlashes, '\\');  // before the closing quote
    return strOut + '"';
}
