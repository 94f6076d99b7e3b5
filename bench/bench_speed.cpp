// The program as a script runs it, one process a run, each against its outside baseline started
// the same way in the same run, with the peak memory of both:
//   ls-tree        ls IMAGE -r of 20,000 files in 200 folders  vs  isoinfo -l
//   reimport-dir   a folder import replacing 5,000 existing 1-8 KiB files  vs  cp -r of them
//   import-new     a folder import of 5,000 new 1-8 KiB files into a new folder  vs  cp -r
//   replace-96     an in-place replace of 96 MiB (journal and undo data)  vs  dd conv=notrunc,fsync
// ZOLT_BENCH_SCALE (default 1) divides the sizes for a quick run; ZOLT_BENCH_PROGRAM names
// another zolt_umd to time.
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

using zbench::Program;
using zbench::RunChild;
using zbench::Runs;
using zbench::Scale;
using zbench::WorkDir;

void MakeIso(const fs::path& tree, const fs::path& iso) {
    (void)RunChild({"genisoimage", "-quiet", "-sysid", "PSP GAME", "-xa", "-N", "-o", iso.string(), tree.string()});
}

// nFiles files of 1-8 KiB named F100000.BIN on; seed tells one content from another.
void WriteSmallFiles(const fs::path& dir, int nFiles, uint32_t seed) {
    fs::create_directories(dir);
    for (int i = 0; i < nFiles; ++i)
        zbench::WriteRandomFile(dir / ("F" + std::to_string(100000 + i) + ".BIN"), 1024 + uint64_t(i) * 7919 % 7168,
                                seed + uint32_t(i));
}

void BenchLsTree() {
    const fs::path dir = WorkDir("lstree");
    const int nDirs = 200, nPerDir = 20000 / Scale() / nDirs;
    for (int d = 0; d < nDirs; ++d) {
        const fs::path sub = dir / "tree/PSP_GAME/USRDIR" / ("D" + std::to_string(1000 + d));
        fs::create_directories(sub);
        for (int f = 0; f < nPerDir; ++f)
            std::ofstream(sub / ("F" + std::to_string(10000 + f) + ".BIN")) << "data " << d << ' ' << f;
    }
    const fs::path iso = dir / "many.iso";
    MakeIso(dir / "tree", iso);
    fs::remove_all(dir / "tree");
    Runs ours, isoinfo;
    // Interleaved, so a burst of other work on the machine hits both alike.
    for (int i = 0; i < 21; ++i) {
        ours.Add(RunChild({Program(), "ls", iso.string(), "-r"}));
        isoinfo.Add(RunChild({"isoinfo", "-l", "-i", iso.string()}));
    }
    std::printf("files                  %d in %d folders\n", nPerDir * nDirs, nDirs);
    zbench::PrintAgainst("zolt_umd ls -r", ours, "isoinfo -l", isoinfo, "at most 1.0 x");
    fs::remove_all(dir);
}

// A folder import of src into the image's /PSP_GAME/USRDIR, each run on a fresh copy of base,
// against cp -r of the same folder into a fresh place.
void ImportAgainstCp(const fs::path& dir, const fs::path& base, const fs::path& src, const char* pTarget) {
    const fs::path work = dir / "work.iso";
    Runs ours, cp;
    for (int i = 0; i < 5; ++i) {
        fs::copy_file(base, work, fs::copy_options::overwrite_existing);
        fs::remove(fs::path(work.string() + ".zolt-undo"));
        ::sync();
        ours.Add(RunChild({Program(), "import", work.string(), src.string(), "/PSP_GAME/USRDIR"}));
        fs::remove_all(dir / "cp");
        ::sync();
        cp.Add(RunChild({"cp", "-r", src.string(), (dir / "cp").string()}));
    }
    zbench::PrintAgainst("zolt_umd import", ours, "cp -r", cp, pTarget);
}

void BenchReimportDir() {
    const fs::path dir = WorkDir("reimportdir");
    const int nFiles = 5000 / Scale();
    WriteSmallFiles(dir / "tree/PSP_GAME/USRDIR/DATA", nFiles, 1);
    MakeIso(dir / "tree", dir / "base.iso");
    // The same names and sizes with other bytes: every file is rewritten where it lies.
    WriteSmallFiles(dir / "new/DATA", nFiles, 100001);
    std::printf("files                  %d existing, 1-8 KiB\n", nFiles);
    ImportAgainstCp(dir, dir / "base.iso", dir / "new/DATA", "at most 3 x");
    fs::remove_all(dir);
}

void BenchImportNew() {
    const fs::path dir = WorkDir("importnew");
    const int nFiles = 5000 / Scale();
    fs::create_directories(dir / "tree/PSP_GAME/USRDIR");
    std::ofstream(dir / "tree/PSP_GAME/PARAM.SFO") << "sfo";
    MakeIso(dir / "tree", dir / "base.iso");
    WriteSmallFiles(dir / "new/NEWDIR", nFiles, 1);
    std::printf("files                  %d new, 1-8 KiB, into a new folder\n", nFiles);
    ImportAgainstCp(dir, dir / "base.iso", dir / "new/NEWDIR", "at most 2 x");
    fs::remove_all(dir);
}

void BenchReplace96() {
    const fs::path dir = WorkDir("replace96");
    const uint64_t nBytes = (uint64_t(96) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME/USRDIR");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/DATA.BIN", nBytes, 21);
    zbench::WriteRandomFile(dir / "NEW1.BIN", nBytes, 22);
    zbench::WriteRandomFile(dir / "NEW2.BIN", nBytes, 23);
    const fs::path iso = dir / "game.iso";
    MakeIso(dir / "tree", iso);
    fs::remove_all(dir / "tree");
    CUmdTool tool;
    DirEnt ent;
    if (!tool.Open(iso, false, 2) || !tool.FindEntry("/PSP_GAME/USRDIR", "DATA.BIN", ent))
        std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
    tool.Close();
    const uint64_t nOffset = uint64_t(ent.Lba()) * 2048;
    Runs ours, dd;
    // Each run writes other bytes than the one before, so every sector really changes.
    for (int i = 0; i < 6; ++i) {
        const fs::path src = dir / (i % 2 ? "NEW2.BIN" : "NEW1.BIN");
        ::sync();
        ours.Add(RunChild({Program(), "replace", iso.string(), "/PSP_GAME/USRDIR/DATA.BIN", src.string()}));
        ::sync();
        dd.Add(RunChild({"dd", "if=" + src.string(), "of=" + iso.string(), "bs=1M", "oflag=seek_bytes",
                         "seek=" + std::to_string(nOffset), "conv=notrunc,fsync", "status=none"}));
    }
    std::printf("bytes                  %llu MiB in place\n", (unsigned long long)(nBytes >> 20));
    zbench::PrintAgainst("zolt_umd replace", ours, "dd conv=notrunc,fsync", dd, "at most 2.5 x");
    fs::remove_all(dir);
}

const zbench::Register kLsTree("ls-tree", "ls -r of 20,000 files in 200 folders vs isoinfo -l", BenchLsTree);
const zbench::Register kReimportDir("reimport-dir", "folder import replacing 5,000 small files vs cp -r",
                                    BenchReimportDir);
const zbench::Register kImportNew("import-new", "folder import of 5,000 new small files vs cp -r", BenchImportNew);
const zbench::Register kReplace96("replace-96", "in-place replace of 96 MiB vs dd conv=notrunc,fsync", BenchReplace96);

}  // namespace
