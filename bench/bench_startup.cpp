// The program as a script calls it: one process a command, timed from outside, against an
// outside baseline started the same way in the same run.
//   startup     zolt_umd help  vs  /bin/true
//   cmdreplace  zolt_umd replace of 1 MiB in a 1 GiB image  vs  xorriso writing a new image,
//               without and with a sync of the new image
//   cmdimport   zolt_umd import of 256 MiB into a 2048-byte image  vs  dd bs=1M conv=notrunc
//               of the same bytes to the image's end, without and with conv=fsync
// ZOLT_BENCH_SCALE (default 1) divides the sizes for a quick run; ZOLT_BENCH_PROGRAM names
// another zolt_umd to time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Bench.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using zbench::Program;
using zbench::Scale;
using zbench::Sh;
using zbench::WorkDir;

// Starts argv[0] (searched on PATH) with standard output and error on /dev/null and waits for
// it; the exit status, or -1 when it could not start. No shell in between, so only the
// program's own start-up and work are timed.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One timed run of commands started one after the other, after an untimed set-up; a failing
// command is reported.
using Argv = std::vector<std::string>;
template <class Setup>
double TimeRuns(const std::vector<Argv>& commands, Setup&& setup) {
    setup();
    ::sync();  // every run starts with no dirty pages left by the one before
    const auto t0 = std::chrono::steady_clock::now();
    for (const Argv& args : commands) {
        const int status = Run(args);
        if (status != 0) std::fprintf(stderr, "exit status %d: %s\n", status, args.front().c_str());
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

template <class Setup>
double TimeRun(const Argv& args, Setup&& setup) {
    return TimeRuns({args}, setup);
}

struct Times {
    std::vector<double> runs;
    double Best() const { return *std::min_element(runs.begin(), runs.end()); }
    double Median() const {
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void NoSetup() {}

void BenchStartup() {
    const std::string strProgram = Program();
    Times ours, baseline;
    // Interleaved, so a burst of other work on the machine hits both alike.
    for (int i = 0; i < 300; ++i) {
        ours.runs.push_back(TimeRun({strProgram, "help"}, NoSetup));
        baseline.runs.push_back(TimeRun({"/bin/true"}, NoSetup));
    }
    std::printf("zolt_umd help   best %7.2f ms  median %7.2f ms\n/bin/true       best %7.2f ms  median %7.2f ms\n"
                "ratio           %7.2f x /bin/true (best), %0.2f x (median); target at most 3 x\n",
                ours.Best() * 1e3, ours.Median() * 1e3, baseline.Best() * 1e3, baseline.Median() * 1e3,
                ours.Best() / baseline.Best(), ours.Median() / baseline.Median());
}

void MakeIso(const fs::path& tree, const fs::path& iso) {
    if (Run({"genisoimage", "-quiet", "-sysid", "PSP GAME", "-xa", "-N", "-o", iso.string(), tree.string()}) != 0)
        std::fprintf(stderr, "genisoimage failed for %s\n", iso.c_str());
}

void BenchCmdReplace() {
    const fs::path dir = WorkDir("cmdreplace");
    const uint64_t nBig = (uint64_t(1023) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME/USRDIR");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/BIG.BIN", nBig, 11);
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/TARGET.BIN", 1 << 20, 12);
    zbench::WriteRandomFile(dir / "NEW.BIN", 1 << 20, 13);
    const fs::path iso = dir / "big.iso", out = dir / "out.iso";
    MakeIso(dir / "tree", iso);
    fs::remove_all(dir / "tree");
    Times ours, xorriso, xorrisoSync;
    for (int i = 0; i < 10; ++i)
        ours.runs.push_back(TimeRun({Program(), "replace", iso.string(), "/PSP_GAME/USRDIR/TARGET.BIN", (dir / "NEW.BIN").string()},
                                    NoSetup));
    const Argv xorrisoArgs{"xorriso", "-abort_on", "FAILURE", "-indev", iso.string(), "-outdev", out.string(),
                           "-map", (dir / "NEW.BIN").string(), "/PSP_GAME/USRDIR/TARGET.BIN", "-commit"};
    auto noOut = [&] { fs::remove(out); };
    for (int i = 0; i < 3; ++i) {
        xorriso.runs.push_back(TimeRun(xorrisoArgs, noOut));
        // The replace ends with its changes on the disk; so does this one.
        xorrisoSync.runs.push_back(TimeRuns({xorrisoArgs, {"sync", out.string()}}, noOut));
    }
    std::printf("image           %llu MiB\nzolt_umd replace best %8.4f s  median %8.4f s\n"
                "xorriso         best %8.3f s\nxorriso + sync  best %8.3f s  (the new image flushed to the disk)\n"
                "ratio           %8.1f x faster than xorriso, %0.1f x than xorriso + sync (best against best); "
                "target at least 200 x\n",
                (unsigned long long)(fs::file_size(iso) >> 20), ours.Best(), ours.Median(), xorriso.Best(),
                xorrisoSync.Best(), xorriso.Best() / ours.Best(), xorrisoSync.Best() / ours.Best());
    fs::remove_all(dir);
}

void BenchCmdImport() {
    const fs::path dir = WorkDir("cmdimport");
    const uint64_t nBytes = (uint64_t(256) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/PARAM.SFO", 4096, 2);
    const fs::path base = dir / "base.iso", work = dir / "work.iso", big = dir / "BIG.BIN";
    MakeIso(dir / "tree", base);
    zbench::WriteRandomFile(big, nBytes, 7);
    const uint64_t nEnd = fs::file_size(base);
    auto fresh = [&] { fs::copy_file(base, work, fs::copy_options::overwrite_existing); };
    // The same bytes to the same place the import puts them: behind the image's last sector.
    auto dd = [&](const char* pConv) {
        return std::vector<std::string>{"dd", "if=" + big.string(), "of=" + work.string(), "bs=1M", pConv,
                                        "oflag=seek_bytes", "seek=" + std::to_string(nEnd), "status=none"};
    };
    Times ours, ddPlain, ddSync;
    for (int i = 0; i < 5; ++i) {
        ours.runs.push_back(TimeRun({Program(), "import", work.string(), big.string(), "/PSP_GAME"}, fresh));
        ddPlain.runs.push_back(TimeRun(dd("conv=notrunc"), fresh));
        ddSync.runs.push_back(TimeRun(dd("conv=notrunc,fsync"), fresh));
    }
    std::printf("file            %llu MiB\nzolt_umd import best %8.3f s  median %8.3f s\n"
                "dd              best %8.3f s  median %8.3f s  (conv=notrunc)\n"
                "dd fsync        best %8.3f s  median %8.3f s  (conv=notrunc,fsync)\n"
                "ratio           %8.2f x dd's time, %0.2f x dd with fsync's (medians); target at most 1.2 x\n",
                (unsigned long long)(nBytes >> 20), ours.Best(), ours.Median(), ddPlain.Best(), ddPlain.Median(),
                ddSync.Best(), ddSync.Median(), ours.Median() / ddPlain.Median(), ours.Median() / ddSync.Median());
    fs::remove_all(dir);
}

const zbench::Register kStartup("startup", "zolt_umd help vs /bin/true, one process a run", BenchStartup);
const zbench::Register kCmdReplace("cmdreplace", "zolt_umd replace 1 MiB in a 1 GiB image vs xorriso", BenchCmdReplace);
const zbench::Register kCmdImport("cmdimport", "zolt_umd import 256 MiB vs dd (with and without fsync)", BenchCmdImport);

}  // namespace
