#pragma once
// A tiny registry of benchmark sections. Each bench/*.cpp registers its sections with a static
// object; `zolt_bench` runs them all, `zolt_bench NAME...` only the named ones.
#include <chrono>
#include <cstdio>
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

}  // namespace zbench
