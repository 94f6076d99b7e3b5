// Start-up: any argument selects the console command mode, none the window.
#include <iostream>
#include <string>
#include <vector>

#include "console/ConsoleMode.h"
#ifdef ZOLT_HAVE_UI
#include "ui/AppMain.h"
#endif

int main(int argc, char** argv) {
    if (argc > 1) {
        std::vector<std::string> args(argv + 1, argv + argc);
        return ZOLT_ConsoleMain(args, std::cout, std::cerr);
    }
#ifdef ZOLT_HAVE_UI
    return ZOLT_RunWindow(argc, argv);
#else
    std::cout << ZOLT_ConsoleUsage();
    return 0;
#endif
}
