// check of a raw Mode 2 image: the sector codes recomputed on one core against every core, in
// one process over the same image, and the whole `zolt_umd check` command.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "Bench.h"
#include "iso/ZOLT_IsoLayout.h"
#include "iso/ZOLT_SectorCheck.h"
#include "iso/ZOLT_SectorCodes.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zbench::Sh;
using zbench::WorkDir;

// Every 2048-byte sector of in wrapped into a raw Mode 2 Form 1 sector.
void WrapMode2(const fs::path& in, const fs::path& out) {
    std::ifstream src(in, std::ios::binary);
    std::ofstream dst(out, std::ios::binary);
    uint8_t raw[zolt::kRawSectorSize];
    for (int32_t nLba = 0;; ++nLba) {
        std::fill(std::begin(raw), std::end(raw), uint8_t(0));
        if (!src.read(reinterpret_cast<char*>(raw + rawsec::kMode2Data), 2048)) break;
        zolt::BuildRawSector(raw, nLba, 2);
        dst.write(reinterpret_cast<const char*>(raw), sizeof raw);
    }
}

void BenchCheck() {
    const fs::path dir = WorkDir("check");
    const uint64_t nBytes = (256ull << 20) / uint64_t(zbench::Scale());
    fs::create_directories(dir / "tree/PSP_GAME");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/DATA.BIN", nBytes, 11);
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + (dir / "cooked.iso").string() + "' '" +
       (dir / "tree").string() + "' 2>/dev/null");
    WrapMode2(dir / "cooked.iso", dir / "raw.bin");
    fs::remove(dir / "cooked.iso");
    Sh("cat '" + (dir / "raw.bin").string() + "' > /dev/null");  // in the page cache for every run

    CUmdTool tool;
    if (!tool.Open(dir / "raw.bin", false, 2)) {
        std::fprintf(stderr, "check bench: %s\n", tool.GetErrorText().c_str());
        return;
    }
    CZOLT_ISO_Interface& image = *tool.Image();
    const int64_t nSectors = image.SectorCountOnDisk();
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    auto verify = [&](unsigned nThreads) {
        return zbench::BestSeconds(3, [&] {
            uint64_t nFaults = 0;
            zolt::VerifyRawSectors(image, nSectors, nThreads, [&](const zolt::SectorFault&) { ++nFaults; },
                                   [](int64_t) {});
            zbench::Keep(nFaults);
        });
    };
    const double tOne = verify(1);
    const double tAll = verify(nCores);
    const double tCmd = zbench::BestSeconds(3, [&] {
        Sh("'" + std::string(ZOLT_PROGRAM_PATH) + "' check '" + (dir / "raw.bin").string() + "' > /dev/null");
    });
    const double dRawBytes = double(nSectors) * zolt::kRawSectorSize;
    std::printf("  verify %lld raw sectors (%.0f MB): 1 core %.3f s (%.0f MB/s); %u cores %.3f s (%.0f MB/s); "
                "speed-up %.2fx\n",
                static_cast<long long>(nSectors), dRawBytes / 1e6, tOne, zbench::MBps(dRawBytes, tOne), nCores, tAll,
                zbench::MBps(dRawBytes, tAll), tOne / tAll);
    std::printf("  zolt_umd check (files read too, its own process): %.3f s, %.2fx the 1-core verification alone\n",
                tCmd, tCmd / tOne);
    fs::remove_all(dir);
}

const zbench::Register kCheck("check", "check a raw Mode 2 image: sector codes on one core vs every core", BenchCheck);

}  // namespace
