#pragma once
// A tiny registry of benchmark sections. Each bench/*.cpp registers its sections with a static
// object; `zolt_bench` runs them all, `zolt_bench NAME...` only the named ones.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zbench {

struct Section {
    std::string name;
    std::string what;
    std::function<void()> run;
};

inline std::vector<Section>& Registry() {
    static std::vector<Section> sections;
    return sections;
}

struct Register {
    Register(std::string name, std::string what, std::function<void()> run) {
        Registry().push_back({std::move(name), std::move(what), std::move(run)});
    }
};

// Best of `repeats` runs of f, in seconds: the least disturbed by the other work on the machine.
template <class F>
double BestSeconds(int repeats, F&& f) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

inline double MBps(double bytes, double seconds) { return bytes / seconds / 1e6; }

// Keeps a result alive so the optimiser cannot drop the work that made it.
inline void Keep(uint64_t v) {
    static volatile uint64_t sink;
    sink = sink ^ v;
}

// Writes nBytes of deterministic pseudo-random data (xorshift; same seed, same bytes).
inline void WriteRandomFile(const std::filesystem::path& p, uint64_t nBytes, uint32_t seed) {
    std::ofstream out(p, std::ios::binary);
    std::vector<uint32_t> buf(1 << 18);
    uint32_t x = seed | 1;
    for (uint64_t done = 0; done < nBytes;) {
        for (auto& w : buf) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            w = x;
        }
        const auto n = std::streamsize(std::min<uint64_t>(buf.size() * 4, nBytes - done));
        out.write(reinterpret_cast<const char*>(buf.data()), n);
        done += uint64_t(n);
    }
}

// ZOLT_BENCH_SCALE (default 1) divides the sizes for a quick run.
inline int Scale() {
    const char* s = std::getenv("ZOLT_BENCH_SCALE");
    const int n = s ? std::atoi(s) : 1;
    return n > 0 ? n : 1;
}

// A fresh scratch folder of this process under the temporary folder.
inline std::filesystem::path WorkDir(const std::string& name) {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("zolt_bench_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// Runs a shell command; says so on standard error when it fails.
inline bool Sh(const std::string& cmd) {
    if (std::system(cmd.c_str()) == 0) return true;
    std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
    return false;
}

}  // namespace zbench
