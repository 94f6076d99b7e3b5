// Start-up: no argument, or one naming an image file, opens the window; any other argument
// list selects a command or the console mode. The window and Qt live in a module next to the
// program, loaded only here, so a command starts without them.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "console/ConsoleMode.h"
#include "file/ZOLT_Lang.h"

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

// Beside the program (build tree, a copied folder), else where an installation keeps it
// (bin/zolt_umd, lib/zolt_umd/ZOLT_WINDOW_MODULE).
void* LoadWindowModule(std::string& strModule) {
    const std::string strDir = ProgramDir();
    for (const char* pPlace : {"/", "/../lib/zolt_umd/"}) {
        const std::string strPath = strDir + pPlace + ZOLT_WINDOW_MODULE;
        if (::access(strPath.c_str(), F_OK) != 0) continue;
        strModule = strPath;
        return ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    strModule = strDir + "/" + ZOLT_WINDOW_MODULE;
    return ::dlopen(strModule.c_str(), RTLD_NOW | RTLD_LOCAL);
}

int RunWindow(int argc, char** argv) {
    std::string strModule;
    void* pModule = LoadWindowModule(strModule);
    const auto pMain = pModule ? reinterpret_cast<WindowMain>(::dlsym(pModule, "ZOLT_WindowMain")) : nullptr;
    if (!pMain) {
        const char* pWhy = ::dlerror();
        std::cerr << ZT("zolt_umd: the window cannot be loaded (") << (pWhy ? pWhy : strModule.c_str())
                  << ZT("); the console mode works without it: see 'zolt_umd --help'.\n");
        return 1;
    }
    // The module stays loaded until the process ends: Qt registers exit handlers.
    return pMain(argc, argv);
}
#else
int RunWindow(int, char**) {
    std::cout << ZOLT_ConsoleUsage() << ZT("This build has no window.\n");
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef ZOLT_WINDOW_MODULE
    const bool bWindow = args.empty() || ZOLT_OpensWindowWith(args);
#else
    const bool bWindow = args.empty();
#endif
    if (!bWindow) return ZOLT_ConsoleMain(args, std::cout, std::cerr);
    return RunWindow(argc, argv);
}
