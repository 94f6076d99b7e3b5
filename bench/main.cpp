// zolt_bench [SECTION...]: runs every registered section, or the named ones, in one process.
#include <cstdio>
#include <cstring>

#include "Bench.h"

int main(int argc, char** argv) {
    auto& sections = zbench::Registry();
    if (argc > 1 && (std::strcmp(argv[1], "--list") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        for (const auto& s : sections) std::printf("%-12s %s\n", s.name.c_str(), s.what.c_str());
        return 0;
    }
    int ran = 0;
    for (const auto& s : sections) {
        bool wanted = argc == 1;
        for (int i = 1; i < argc; ++i) wanted = wanted || s.name == argv[i];
        if (!wanted) continue;
        std::printf("== %s: %s\n", s.name.c_str(), s.what.c_str());
        std::fflush(stdout);
        s.run();
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no such section; zolt_bench --list shows them\n");
        return 1;
    }
    return 0;
}
