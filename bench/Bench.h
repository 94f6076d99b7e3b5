#pragma once
// A tiny registry of benchmark sections. Each bench/*.cpp registers its sections with a static
// object; `zolt_bench` runs them all, `zolt_bench NAME...` only the named ones.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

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


// The zolt_umd the command-line sections time: ZOLT_BENCH_PROGRAM, else the one built here.
inline std::string Program() {
    const char* s = std::getenv("ZOLT_BENCH_PROGRAM");
    return s && *s ? s : ZOLT_PROGRAM_PATH;
}

// One finished child process: its exit status (-1 when it could not start or did not exit),
// its wall time and its peak resident memory. Linux keeps, across exec, the peak of the memory
// the new program replaced, and a spawned child starts out in ours: a figure not above this
// process's own peak may be ours, and is then only an upper bound (bPeakBound).
struct ChildRun {
    int nStatus = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time: less at the mercy of other work than the wall time
    long nPeakKiB = 0;
    bool bPeakBound = false;
};

// Starts args[0] (searched on PATH) without a shell, standard output to strOut (or /dev/null)
// and standard error to /dev/null, and waits for it.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& strOut = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return run;
    int status = 0;
    struct rusage ru {};
    while (::wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR) return run;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    run.seconds = d.count();
    run.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    run.nPeakKiB = ru.ru_maxrss;
    struct rusage self {};
    run.bPeakBound = ::getrusage(RUSAGE_SELF, &self) == 0 && ru.ru_maxrss <= self.ru_maxrss;
    run.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.nStatus != 0) std::fprintf(stderr, "exit status %d: %s\n", run.nStatus, args.front().c_str());
    return run;
}

// Timed runs of one command: the best and the median time and the highest peak memory.
struct Runs {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    long nPeakKiB = 0;
    bool bPeakBound = false;  // the highest figure may be this process's own (see ChildRun)
    void Add(const ChildRun& r) {
        times.push_back(r.seconds);
        cpuTimes.push_back(r.cpuSeconds);
        if (r.nPeakKiB > nPeakKiB)
            bPeakBound = r.bPeakBound;
        else if (r.nPeakKiB == nPeakKiB)
            bPeakBound = bPeakBound || r.bPeakBound;
        nPeakKiB = std::max(nPeakKiB, r.nPeakKiB);
    }
    // "peak    4096 KiB", or "peak <= 21504 KiB" when that is only a bound.
    std::string PeakText() const {
        char text[48];
        std::snprintf(text, sizeof text, "peak %s%7ld KiB", bPeakBound ? "<= " : "", nPeakKiB);
        return text;
    }
    double Best() const { return *std::min_element(times.begin(), times.end()); }
    double Median() const { return MedianOf(times); }
    double MedianCpu() const { return MedianOf(cpuTimes); }
    static double MedianOf(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// One report line: best and median of ours against the baseline's, and the peak memory of each.
inline void PrintAgainst(const char* pOurs, const Runs& ours, const char* pBase, const Runs& base, const char* pTarget) {
    std::printf("%-22s best %9.4f s  median %9.4f s  %s\n", pOurs, ours.Best(), ours.Median(),
                ours.PeakText().c_str());
    std::printf("%-22s best %9.4f s  median %9.4f s  %s\n", pBase, base.Best(), base.Median(),
                base.PeakText().c_str());
    std::printf("ratio                  %6.2f x (medians), %0.2f x (best); target %s\n",
                ours.Median() / base.Median(), ours.Best() / base.Best(), pTarget);
}

}  // namespace zbench
