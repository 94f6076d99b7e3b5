// Start-up: any argument selects the console command mode, none the window. The window and
// Qt live in a module next to the program, loaded only here, so a command starts without
// them.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "console/ConsoleMode.h"

namespace {

#ifdef ZOLT_WINDOW_MODULE
using WindowMain = int (*)(int, char**);

// The folder the running program file is in (not the current folder, nor the search path).
std::string ProgramDir() {
    char szPath[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0) return ".";
    const std::string strPath(szPath, size_t(n));
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
}

int RunWindow(int argc, char** argv) {
    const std::string strModule = ProgramDir() + "/" + ZOLT_WINDOW_MODULE;
    void* pModule = ::dlopen(strModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto pMain = pModule ? reinterpret_cast<WindowMain>(::dlsym(pModule, "ZOLT_WindowMain")) : nullptr;
    if (!pMain) {
        const char* pWhy = ::dlerror();
        std::cerr << "zolt_umd: the window cannot be loaded (" << (pWhy ? pWhy : strModule.c_str())
                  << "); the console mode works without it: see 'zolt_umd --help'.\n";
        return 1;
    }
    // The module stays loaded until the process ends: Qt registers exit handlers.
    return pMain(argc, argv);
}
#else
int RunWindow(int, char**) {
    std::cout << ZOLT_ConsoleUsage() << "This build has no window.\n";
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return ZOLT_ConsoleMain(args, std::cout, std::cerr);
    }
    return RunWindow(argc, argv);
}
