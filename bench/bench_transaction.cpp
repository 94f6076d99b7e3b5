// What safety costs: every write is journaled and flushed. Each figure against dd writing the
// same bytes into the image file in place and flushing them (conv=notrunc,fsync), in the same
// run:
//   journal-replace  a 96 MiB file replaced in place: its old bytes are saved to the journal first
//   journal-import   a 256 MiB file imported into free space: nothing in use is overwritten
// ZOLT_BENCH_SCALE (default 1) divides the sizes for a quick run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bench.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

using zbench::Scale;
using zbench::Sh;
using zbench::WorkDir;

// dd of the whole source into the image at a sector, flushed before dd ends.
double DdSeconds(const fs::path& source, const fs::path& image, uint64_t nByteOffset) {
    return zbench::BestSeconds(3, [&] {
        Sh("dd if='" + source.string() + "' of='" + image.string() + "' bs=1M oflag=seek_bytes seek=" +
           std::to_string(nByteOffset) + " conv=notrunc,fsync status=none");
    });
}

void Report(const char* what, uint64_t nBytes, double tOurs, double tDd, const fs::path& image) {
    std::uintmax_t nUndo = 0;
    std::error_code ec;
    nUndo = fs::file_size(fs::path(image.string() + ".zolt-undo"), ec);
    std::printf("bytes         %llu MiB\n%-13s %8.3f s\ndd fsync      %8.3f s\nratio         %8.2f x dd's time\n"
                "undo data     %llu KiB\n",
                (unsigned long long)(nBytes >> 20), what, tOurs, tDd, tOurs / tDd,
                (unsigned long long)(ec ? 0 : nUndo >> 10));
}

void BenchJournalReplace() {
    const fs::path dir = WorkDir("jreplace");
    const uint64_t nBytes = (uint64_t(96) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME/USRDIR");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/USRDIR/DATA.BIN", nBytes, 21);
    zbench::WriteRandomFile(dir / "NEW.BIN", nBytes, 22);
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + (dir / "game.iso").string() + "' '" +
       (dir / "tree").string() + "' 2>/dev/null");
    uint64_t nOffset = 0;
    const double tOurs = zbench::BestSeconds(3, [&] {
        CUmdTool tool;
        DirEnt ent;
        if (!tool.Open(dir / "game.iso", true, 2) || !tool.FindEntry("/PSP_GAME/USRDIR", "DATA.BIN", ent) ||
            !tool.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", dir / "NEW.BIN"))
            std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
        nOffset = uint64_t(ent.Lba()) * 2048;
    });
    const double tDd = DdSeconds(dir / "NEW.BIN", dir / "game.iso", nOffset);
    Report("replace", nBytes, tOurs, tDd, dir / "game.iso");
    fs::remove_all(dir);
}

void BenchJournalImport() {
    const fs::path dir = WorkDir("jimport");
    const uint64_t nBytes = (uint64_t(256) << 20) / uint64_t(Scale());
    fs::create_directories(dir / "tree/PSP_GAME");
    std::ofstream(dir / "tree/PSP_GAME/PARAM.SFO") << "sfo";
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + (dir / "base.iso").string() + "' '" +
       (dir / "tree").string() + "' 2>/dev/null");
    zbench::WriteRandomFile(dir / "BIG.BIN", nBytes, 23);
    // The image is made ready with room for the file, so both write into existing space.
    fs::copy_file(dir / "base.iso", dir / "roomy.iso");
    {
        CUmdTool tool;
        if (!tool.Open(dir / "roomy.iso", true, 2) || !tool.AddSectors(int32_t(nBytes / 2048 + 16)))
            std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
    }
    const uint64_t nBaseBytes = fs::file_size(dir / "base.iso");
    double tOurs = 1e30;
    for (int i = 0; i < 3; ++i) {
        fs::copy_file(dir / "roomy.iso", dir / "work.iso", fs::copy_options::overwrite_existing);
        fs::remove(dir / "work.iso.zolt-undo");
        Sh("sync");
        tOurs = std::min(tOurs, zbench::BestSeconds(1, [&] {
            CUmdTool tool;
            if (!tool.Open(dir / "work.iso", true, 2) || !tool.Import(dir / "BIG.BIN", "/PSP_GAME"))
                std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
        }));
    }
    Sh("sync");
    const double tDd = DdSeconds(dir / "BIG.BIN", dir / "roomy.iso", nBaseBytes);
    Report("import", nBytes, tOurs, tDd, dir / "work.iso");
    fs::remove_all(dir);
}

const zbench::Register kJReplace("journal-replace", "replace 96 MiB in place, journaled, vs dd conv=notrunc,fsync",
                                 BenchJournalReplace);
const zbench::Register kJImport("journal-import", "import 256 MiB into free space vs dd conv=notrunc,fsync",
                                BenchJournalImport);

}  // namespace
