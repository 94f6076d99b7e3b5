// Many new files into one new folder (the folder grows many times) against copying the same
// files on disk with cp -r.
#include <cstdio>
#include <fstream>

#include "Bench.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zbench::Sh;
using zbench::WorkDir;

void BenchFolderImport() {
    const fs::path dir = WorkDir("folders");
    const int nFiles = 5000 / zbench::Scale();
    fs::create_directories(dir / "tree/PSP_GAME");
    std::ofstream(dir / "tree/PSP_GAME/PARAM.SFO") << "sfo";
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + (dir / "base.iso").string() + "' '" +
       (dir / "tree").string() + "' 2>/dev/null");
    const fs::path files = dir / "MANY";
    fs::create_directories(files);
    uint64_t nBytes = 0;
    for (int i = 0; i < nFiles; ++i) {
        const uint64_t n = 1024 + uint64_t(i * 7919) % (7 * 1024 + 1);  // 1-8 KiB
        char name[32];
        std::snprintf(name, sizeof name, "F%05d.BIN", i);
        zbench::WriteRandomFile(files / name, n, uint32_t(i + 1));
        nBytes += n;
    }
    Sh("sync");
    double tOurs = 1e30, tCp = 1e30;
    for (int i = 0; i < 3; ++i) {
        fs::copy_file(dir / "base.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
        fs::remove(dir / "work.iso.zolt-undo");
        tOurs = std::min(tOurs, zbench::BestSeconds(1, [&] {
            CUmdTool tool;
            if (!tool.Open(dir / "work.iso", true, 2) || !tool.Import(files, ""))
                std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
        }));
        fs::remove_all(dir / "copy");
        tCp = std::min(tCp, zbench::BestSeconds(1, [&] { Sh("cp -r '" + files.string() + "' '" + (dir / "copy").string() + "'"); }));
    }
    std::printf("  import of %d files (%.1f MiB) into one new folder: %.3f s; cp -r: %.3f s; ratio %.2fx (target <= 5x)\n",
                nFiles, double(nBytes) / (1 << 20), tOurs, tCp, tOurs / tCp);
    fs::remove_all(dir);
}

const zbench::Register kFolderImport("folder-import", "5,000 files of 1-8 KiB into one new folder vs cp -r",
                                     BenchFolderImport);

}  // namespace
