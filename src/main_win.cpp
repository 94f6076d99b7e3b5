// Windows start-up: the same decision as on Linux (any argument runs the console mode or a
// command), with the arguments taken as UTF-16 and every text written as UTF-8. This build has
// no window.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "console/ConsoleMode.h"
#include "console/LineEndFilter.h"
#include "file/ZOLT_WinText.h"

int wmain(int argc, wchar_t** argv) {
    // Texts are UTF-8; a console shows them as such only with its output code page set so.
    // Line ends become "\r\n" in the C runtime's text mode.
    ::SetConsoleOutputCP(CP_UTF8);
    // Texts that already end their lines in "\r\n" must not get a second "\r".
    const CLineEndFilter outLines(std::cout), errLines(std::cerr);
    if (argc > 1) {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.push_back(ZOLT_WideToText(argv[i]));
        return ZOLT_ConsoleMain(args, std::cout, std::cerr);
    }
    std::cout << ZOLT_ConsoleUsage()
              << "The window is not in this Windows build: use the console mode above or the commands ('zolt_umd help').\n";
    return 0;
}
