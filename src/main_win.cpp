// Windows start-up: the same decision as on Linux (no argument, or one naming an image file,
// opens the window; any other runs the console mode or a command), with the arguments taken as UTF-16 and every text written
// as UTF-8. Built twice from this file: zolt_umd.exe for the GUI subsystem (started from the
// desktop it opens the window and no console flashes) and zolt_umd.com for the console
// subsystem (the shell prefers it when "zolt_umd" is typed, so it waits, prints and returns
// the exit status).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/ConsoleMode.h"
#include "console/LineEndFilter.h"
#include "file/ZOLT_WinText.h"
#include "ui/win32/Win32Main.h"

namespace {

bool HasHandle(DWORD nStd) {
    const HANDLE h = GetStdHandle(nStd);
    return h && h != INVALID_HANDLE_VALUE;
}

// A GUI-subsystem program started with arguments from a console whose output goes nowhere:
// it writes to the console it was started from.
void ReachParentConsole() {
    if (HasHandle(STD_OUTPUT_HANDLE) && HasHandle(STD_ERROR_HANDLE)) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* pFile = nullptr;
    if (!HasHandle(STD_OUTPUT_HANDLE) || !_fileno(stdout) || _fileno(stdout) < 0) (void)freopen_s(&pFile, "CONOUT$", "w", stdout);
    if (!HasHandle(STD_ERROR_HANDLE) || _fileno(stderr) < 0) (void)freopen_s(&pFile, "CONOUT$", "w", stderr);
    std::cout.clear();
    std::cerr.clear();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc <= 1) return ZOLT_RunWin32Window();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(ZOLT_WideToText(argv[i]));
    // One argument naming an image file: what "open with" and a drop on the icon produce.
    if (ZOLT_OpensWindowWith(args)) return ZOLT_RunWin32Window(std::filesystem::path(argv[1]));
    ReachParentConsole();
    // Texts are UTF-8; a console shows them as such only with its output code page set so.
    // Line ends become "\r\n" in the C runtime's text mode.
    ::SetConsoleOutputCP(CP_UTF8);
    // Texts that already end their lines in "\r\n" must not get a second "\r".
    const CLineEndFilter outLines(std::cout), errLines(std::cerr);
    return ZOLT_ConsoleMain(args, std::cout, std::cerr);
}
