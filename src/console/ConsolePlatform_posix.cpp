#include <unistd.h>

#include "console/ConsolePlatform.h"
#include "file/ZOLT_Lang.h"

const char* ZOLT_ImportUsageLines() {
    return ZT("zolt_umd <--iso=a.iso> <--file=file|dir> [--importdir=pspdir] [--quiet] [--log]\n"
              "example:\n"
              "    zolt_umd --iso=/data/umd0001.iso --file=./EBOOT.BIN --importdir=PSP_GAME/SYSDIR --log\n"
              "    zolt_umd --iso=umd0002.iso --file=./PSP_GAME --log --quiet\n");
}

bool ZOLT_TextModeAddsCr() { return false; }

bool ZOLT_StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string ZOLT_QuoteArgument(const std::string& strArg) {
    if (strArg.find_first_of(" \t\"") == std::string::npos) return strArg;
    std::string strOut = "\"";
    for (const char c : strArg) {
        if (c == '"' || c == '\\') strOut += '\\';
        strOut += c;
    }
    return strOut + '"';
}
