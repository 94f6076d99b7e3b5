// check of a ~700 MiB raw Mode 2 image: the sector pass on every core against the same pass on
// one, in one process over the same image, and the whole `zolt_umd check` command with its peak
// memory. ZOLT_BENCH_SCALE divides the size.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "Bench.h"
#include "iso/ZOLT_IsoLayout.h"
#include "iso/ZOLT_SectorCodes.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_UnitCheck.h"

namespace {

namespace fs = std::filesystem;

// Every 2048-byte sector of in wrapped into a raw Mode 2 Form 1 sector.
void WrapMode2(const fs::path& in, const fs::path& out) {
    std::ifstream src(in, std::ios::binary);
    std::ofstream dst(out, std::ios::binary);
    std::vector<uint8_t> raw(zolt::kRawSectorSize);
    for (int32_t nLba = 0;; ++nLba) {
        std::fill(raw.begin(), raw.end(), uint8_t(0));
        if (!src.read(reinterpret_cast<char*>(raw.data() + rawsec::kMode2Data), 2048)) break;
        zolt::BuildRawSector(raw.data(), nLba, 2);
        dst.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    }
}

void BenchCheck() {
    const fs::path dir = zbench::WorkDir("check");
    // 700 MiB of raw sectors hold 700 * 2048 / 2352 MiB of user data.
    const uint64_t nBytes = (uint64_t(700) << 20) / 2352 * 2048 / uint64_t(zbench::Scale());
    fs::create_directories(dir / "tree/PSP_GAME");
    zbench::WriteRandomFile(dir / "tree/PSP_GAME/DATA.BIN", nBytes, 11);
    (void)zbench::RunChild({"genisoimage", "-quiet", "-sysid", "PSP GAME", "-xa", "-N", "-o",
                            (dir / "cooked.iso").string(), (dir / "tree").string()});
    fs::remove_all(dir / "tree");
    const fs::path raw = dir / "raw.bin";
    WrapMode2(dir / "cooked.iso", raw);
    fs::remove(dir / "cooked.iso");

    CUmdTool tool;
    if (!tool.Open(raw, false, 2)) {
        std::fprintf(stderr, "check bench: %s\n", tool.GetErrorText().c_str());
        return;
    }
    const int64_t nSectors = tool.Image()->SectorCountOnDisk();
    auto pass = [&](unsigned nThreads) {
        uint64_t nFaults = 0;
        UnitCheckOptions opt;
        opt.nThreads = nThreads;
        ZOLT_CheckUnits(*tool.Image(), opt, [&](int64_t, const UnitResult& r) { nFaults += r.faults.size(); });
        zbench::Keep(nFaults);
    };
    pass(0);  // the image in the page cache for every run
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> one, all;
    // Interleaved, so a burst of other work on the machine hits both alike.
    for (int i = 0; i < 3; ++i) {
        one.push_back(zbench::BestSeconds(1, [&] { pass(1); }));
        all.push_back(zbench::BestSeconds(1, [&] { pass(0); }));
    }
    tool.Close();
    zbench::Runs cmd;
    for (int i = 0; i < 3; ++i) cmd.Add(zbench::RunChild({zbench::Program(), "check", raw.string()}));
    const double tOne = *std::min_element(one.begin(), one.end());
    const double tAll = *std::min_element(all.begin(), all.end());
    const double dRaw = double(nSectors) * zolt::kRawSectorSize;
    std::printf("raw sectors            %lld (%.0f MB)\n", static_cast<long long>(nSectors), dRaw / 1e6);
    std::printf("sector pass, 1 thread  best %9.4f s  (%.0f MB/s)\n", tOne, zbench::MBps(dRaw, tOne));
    std::printf("sector pass, %u cores   best %9.4f s  (%.0f MB/s)\n", nCores, tAll, zbench::MBps(dRaw, tAll));
    std::printf("speed-up               %6.2f x on %u cores\n", tOne / tAll, nCores);
    std::printf("zolt_umd check         best %9.4f s  median %9.4f s  %s  (%.2f x the 1-thread pass)\n",
                cmd.Best(), cmd.Median(), cmd.PeakText().c_str(), cmd.Best() / tOne);
    fs::remove_all(dir);
}

const zbench::Register kCheck("check", "check a ~700 MiB raw Mode 2 image: sector pass on every core vs one",
                              BenchCheck);

}  // namespace
