// Image file system and writing, each against an outside baseline in the same run:
//   list      open + list every folder of 20,000 files in 200 folders  vs  isoinfo -l
//   import    a 256 MiB file into a 2048-byte image  vs  a 1 MiB-block copy loop; peak memory
//   replace   a 1 MiB file inside a 1 GiB image  vs  xorriso writing a new image with it replaced
//   reimport  5,000 small files already in one image folder  vs  cp -r
// ZOLT_BENCH_SCALE (default 1) divides the sizes for a quick run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bench.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

using zbench::Scale;
using zbench::Sh;
using zbench::WorkDir;

void MakeIso(const fs::path& tree, const fs::path& iso) {
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + iso.string() + "' '" + tree.string() + "' 2>/dev/null");
}

// Every entry of the image, through the tool's walk as the commands list it.
uint64_t ListAll(CUmdTool& tool) {
    uint64_t n = 0;
    DirEnt root;
    if (!tool.FindDir("", root)) return 0;
    (void)tool.WalkTree("", root, [&](const TreeEntry&) {
        ++n;
        return WalkStep::kRecurse;
    });
    return n;
}

void BenchList() {
    const fs::path dir = WorkDir("list");
    const int nDirs = 200, nFiles = 20000 / Scale();
    for (int d = 0; d < nDirs; ++d) {
        const fs::path sub = dir / "tree" / ("D" + std::to_string(1000 + d));
        fs::create_directories(sub);
        for (int f = 0; f < nFiles / nDirs; ++f)
            std::ofstream(sub / ("F" + std::to_string(10000 + f) + ".BIN")) << "data " << d << ' ' << f;
    }
    const fs::path iso = dir / "many.iso";
    MakeIso(dir / "tree", iso);
    uint64_t nEntries = 0;
    const double tOurs = zbench::BestSeconds(5, [&] {
        CUmdTool tool;
        if (!tool.Open(iso, false, 2)) std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
        nEntries = ListAll(tool);
    });
    const double tIsoinfo = zbench::BestSeconds(5, [&] { Sh("isoinfo -l -i '" + iso.string() + "' >/dev/null"); });
    std::printf("entries       %llu\nopen+list     %8.3f s\nisoinfo -l    %8.3f s\nratio         %8.2f x faster than isoinfo -l\n",
                (unsigned long long)nEntries, tOurs, tIsoinfo, tIsoinfo / tOurs);
    fs::remove_all(dir);
}

// Runs f in a child process; returns its peak resident memory in KiB.
template <class F>
long ChildPeakKiB(F&& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss;
}

void CopyLoop(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buf(1 << 20);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
        if (::write(out, buf.data(), size_t(n)) != n) break;
    ::close(in);
    ::close(out);
}

void BenchImport() {
    const fs::path dir = WorkDir("import");
    const uint64_t nBytes = (uint64_t(256) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME");
    std::ofstream(dir / "tree/PSP_GAME/PARAM.SFO") << "sfo";
    MakeIso(dir / "tree", dir / "base.iso");
    zbench::WriteRandomFile(dir / "BIG.BIN", nBytes, 7);
    const double tOurs = zbench::BestSeconds(3, [&] {
        fs::copy_file(dir / "base.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
        CUmdTool tool;
        if (!tool.Open(dir / "work.iso", true, 2) || !tool.Import(dir / "BIG.BIN", "/PSP_GAME"))
            std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
    });
    const double tCopy = zbench::BestSeconds(3, [&] { CopyLoop(dir / "BIG.BIN", dir / "copy.bin"); });
    const long kibIdle = ChildPeakKiB([] {});
    const long kibImport = ChildPeakKiB([&] {
        fs::copy_file(dir / "base.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
        CUmdTool tool;
        (void)(tool.Open(dir / "work.iso", true, 2) && tool.Import(dir / "BIG.BIN", "/PSP_GAME"));
    });
    std::printf("file          %llu MiB\nimport        %8.3f s\ncopy loop     %8.3f s\nratio         %8.2f x the copy's time\n"
                "peak memory   %ld KiB (idle child %ld KiB, import adds %ld KiB)\n",
                (unsigned long long)(nBytes >> 20), tOurs, tCopy, tOurs / tCopy, kibImport, kibIdle,
                kibImport - kibIdle);
    fs::remove_all(dir);
}

void BenchReplace() {
    const fs::path dir = WorkDir("replace");
    const uint64_t nBig = (uint64_t(1023) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME/USRDIR");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/BIG.BIN", nBig, 11);
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/TARGET.BIN", 1 << 20, 12);
    zbench::WriteRandomFile(dir / "NEW.BIN", 1 << 20, 13);
    MakeIso(dir / "tree", dir / "big.iso");
    const double tOurs = zbench::BestSeconds(5, [&] {
        CUmdTool tool;
        if (!tool.Open(dir / "big.iso", true, 2) || !tool.ReplaceFile("/PSP_GAME/USRDIR", "TARGET.BIN", dir / "NEW.BIN"))
            std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
    });
    const double tXorriso = zbench::BestSeconds(2, [&] {
        fs::remove(dir / "out.iso");
        Sh("xorriso -abort_on FAILURE -indev '" + (dir / "big.iso").string() + "' -outdev '" +
           (dir / "out.iso").string() + "' -map '" + (dir / "NEW.BIN").string() +
           "' /PSP_GAME/USRDIR/TARGET.BIN -commit >/dev/null 2>&1");
    });
    std::printf("image         %llu MiB\nreplace       %8.4f s\nxorriso       %8.3f s\nratio         %8.1f x faster than xorriso\n",
                (unsigned long long)(fs::file_size(dir / "big.iso") >> 20), tOurs, tXorriso, tXorriso / tOurs);
    fs::remove_all(dir);
}

void BenchReimport() {
    const fs::path dir = WorkDir("reimport");
    const int nFiles = 5000 / Scale();
    fs::create_directories(dir / "tree/REIM");
    for (int i = 0; i < nFiles; ++i)
        zbench::WriteRandomFile(dir / "tree/REIM" / ("F" + std::to_string(100000 + i) + ".BIN"), 1024 + uint64_t(i * 7919) % 7168,
                        uint32_t(i + 1));
    MakeIso(dir / "tree", dir / "base.iso");
    const double tOurs = zbench::BestSeconds(3, [&] {
        fs::copy_file(dir / "base.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
        CUmdTool tool;
        if (!tool.Open(dir / "work.iso", true, 2) || !tool.Import(dir / "tree/REIM", ""))
            std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
    });
    const double tCopyIso = zbench::BestSeconds(3, [&] {
        fs::copy_file(dir / "base.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
    });
    const double tCp = zbench::BestSeconds(3, [&] {
        fs::remove_all(dir / "cp");
        Sh("cp -r '" + (dir / "tree/REIM").string() + "' '" + (dir / "cp").string() + "'");
    });
    const double tImport = tOurs - tCopyIso;  // the fresh image copy is set-up, not import
    std::printf("files         %d\nre-import     %8.3f s (after %0.3f s of image copy set-up)\ncp -r         %8.3f s\nratio         %8.2f x the copy's time\n",
                nFiles, tImport, tCopyIso, tCp, tImport / tCp);
    fs::remove_all(dir);
}

const zbench::Register kList("list", "open + list 20,000 files in 200 folders vs isoinfo -l", BenchList);
const zbench::Register kImport("import", "import 256 MiB vs a 1 MiB-block copy; peak memory", BenchImport);
const zbench::Register kReplace("replace", "replace 1 MiB inside a 1 GiB image vs xorriso", BenchReplace);
const zbench::Register kReimport("reimport", "re-import 5,000 small files vs cp -r", BenchReimport);

}  // namespace
