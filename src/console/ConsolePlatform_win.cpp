#include <windows.h>

#include "console/ConsolePlatform.h"

const char* ZOLT_ImportUsageLines() {
    return "zolt_umd.exe <--iso=a.iso> <--file=file|dir> [--importdir=pspdir] [--quiet] [--log]\n"
           "example:\n"
           "    zolt_umd.exe --iso=c:\\umd0001.iso --file=.\\EBOOT.BIN --importdir=PSP_GAME/SYSDIR --log\n"
           "    zolt_umd.exe --iso=umd0002.iso --file=.\\PSP_GAME --log --quiet\n";
}

// A console answers GetConsoleMode; a pipe, a file or NUL does not (the C runtime's isatty
// takes NUL for a terminal).
bool ZOLT_StderrIsTerminal() {
    DWORD dwMode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &dwMode) != 0;
}
