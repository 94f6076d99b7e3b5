// Compressed images: convert of a mixed ~300 MB image to CSO and ZSO (size and time, one core
// and every core) against zlib level 9 and LZ4 over the same 2048-byte blocks in one process;
// and reading a file out of a CSO against reading it out of the ISO.
#include <lz4.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_Convert.h"

namespace fs = std::filesystem;

namespace {

// A third random, a third text-like, a third zeros: what game images hold.
void MakeMixedTree(const fs::path& root, uint64_t nBytes) {
    fs::create_directories(root / "PSP_GAME/USRDIR");
    zbench::WriteRandomFile(root / "PSP_GAME/USRDIR/RANDOM.BIN", nBytes / 3, 5);
    {
        std::ofstream text(root / "PSP_GAME/USRDIR/TEXT.TXT", std::ios::binary);
        std::string line;
        for (uint64_t n = 0, i = 0; n < nBytes / 3; n += line.size(), ++i) {
            line = "message " + std::to_string(i * 7919 % 100003) + ": the party rests at the inn of town " +
                   std::to_string(i % 97) + "\n";
            text << line;
        }
    }
    std::ofstream zeros(root / "PSP_GAME/USRDIR/ZERO.BIN", std::ios::binary);
    const std::vector<char> z(1 << 20, 0);
    for (uint64_t n = 0; n < nBytes / 3; n += z.size()) zeros.write(z.data(), std::streamsize(z.size()));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BenchConvert() {
    const fs::path dir = zbench::WorkDir("convert");
    MakeMixedTree(dir / "tree", (uint64_t(300) << 20) / uint64_t(zbench::Scale()));
    zbench::Sh("genisoimage -quiet -o '" + (dir / "mixed.iso").string() + "' '" + (dir / "tree").string() + "'");
    const std::string iso = ReadAll(dir / "mixed.iso");
    const size_t nBlocks = iso.size() / 2048;
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("image            %zu MiB, %zu blocks, %u cores\n", iso.size() >> 20, nBlocks, nCores);

    // The baselines: every block through zlib level 9 (raw deflate) and LZ4, one core.
    uint64_t nZlib = 0, nLz4 = 0;
    const double tZlib = zbench::BestSeconds(1, [&] {
        nZlib = 0;
        std::vector<uint8_t> out(4096);
        for (size_t i = 0; i < nBlocks; ++i) {
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(iso.data() + i * 2048));
            z.avail_in = 2048;
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, Z_FINISH);
            nZlib += std::min<uint64_t>(2048, out.size() - z.avail_out);
            deflateEnd(&z);
        }
    });
    const double tLz4 = zbench::BestSeconds(1, [&] {
        nLz4 = 0;
        std::vector<char> out(4096);
        for (size_t i = 0; i < nBlocks; ++i) {
            const int n = LZ4_compress_default(iso.data() + i * 2048, out.data(), 2048, int(out.size()));
            nLz4 += std::min<uint64_t>(2048, uint64_t(n));
        }
    });
    std::printf("zlib-9 blocks    %8.2f s  %6.1f%% of the image (1 core)\n", tZlib, 100.0 * double(nZlib) / double(iso.size()));
    std::printf("LZ4 blocks       %8.2f s  %6.1f%% of the image (1 core)\n", tLz4, 100.0 * double(nLz4) / double(iso.size()));
    for (const StoreKind kind : {StoreKind::kCsoV1, StoreKind::kZso}) {
        for (const unsigned nThreads : {1u, nCores}) {
            ConvertOptions opt;
            opt.kind = kind;
            opt.nThreads = nThreads;
            ConvertResult r;
            const fs::path out = dir / (kind == StoreKind::kZso ? "out.zso" : "out.cso");
            const double t = zbench::BestSeconds(1, [&] {
                r = ConvertResult{};
                if (!ZOLT_Convert(dir / "mixed.iso", out, opt, r)) std::fprintf(stderr, "%s\n", r.strError.c_str());
            });
            std::printf("convert to %-4s  %8.2f s  %6.1f%% of the image (%u core%s, %llu blocks plain)\n",
                        kind == StoreKind::kZso ? "ZSO" : "CSO", t, 100.0 * double(r.nBytesOut) / double(iso.size()),
                        nThreads, nThreads == 1 ? "" : "s", (unsigned long long)r.nPlain);
        }
    }
    // Reading a file out: the text file (compressed blocks) from the CSO and from the ISO.
    const auto exportTime = [&](const fs::path& image) {
        return zbench::BestSeconds(3, [&] {
            CUmdTool tool;
            if (!tool.Open(image, false, 2) || !tool.ExportFile(dir / "text.out", "/PSP_GAME/USRDIR", "TEXT.TXT"))
                std::fprintf(stderr, "%s\n", tool.GetErrorText().c_str());
        });
    };
    const double tIso = exportTime(dir / "mixed.iso");
    const double tCso = exportTime(dir / "out.cso");
    const double nText = double(fs::file_size(dir / "tree/PSP_GAME/USRDIR/TEXT.TXT"));
    std::printf("export from ISO  %8.3f s  %8.1f MB/s\nexport from CSO  %8.3f s  %8.1f MB/s (%.1f x the ISO's time)\n",
                tIso, zbench::MBps(nText, tIso), tCso, zbench::MBps(nText, tCso), tCso / tIso);
    fs::remove_all(dir);
}

const zbench::Register kConvert("convert", "convert ~300 MB mixed image to CSO and ZSO vs zlib-9 and LZ4; export from CSO vs ISO",
                                BenchConvert);

// A text-like file of nBytes whose lines depend on seed.
void WriteTextFile(const fs::path& p, uint64_t nBytes, uint32_t seed) {
    std::ofstream text(p, std::ios::binary);
    std::string line;
    for (uint64_t n = 0, i = 0; n < nBytes; n += line.size(), ++i) {
        line = "line " + std::to_string((i * 7919 + seed) % 100003) + ": the party rests at the inn of town " +
               std::to_string((i + seed) % 97) + "\n";
        text << line.substr(0, size_t(std::min<uint64_t>(line.size(), nBytes - n)));
    }
}

// The bytes a dry run says an edit writes to a compressed image, from its "stored:" line.
std::string StoredLine(const std::string& strPlan) {
    const size_t n = strPlan.find("stored:");
    return n == std::string::npos ? "stored: (none)" : strPlan.substr(n, strPlan.find('\n', n) - n);
}

uint64_t FileSize(const fs::path& p) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : uint64_t(n);
}

// Replacing a 1 MiB text file with other text (same size: the ISO keeps its sectors) in a
// mixed ~200 MB image, three times in a row: in the ISO, in a CSO made by convert (room left
// where edits land) and in a CSO packed at zlib level 1 without that room (as a fast packer of
// another maker leaves it). Each edit a run of the program: its time and its undo data against
// the same edit of the ISO, and what the dry run said it would write.
void BenchEdit() {
    const fs::path dir = zbench::WorkDir("csoedit");
    const uint64_t nText = (uint64_t(1) << 20) / uint64_t(zbench::Scale());
    MakeMixedTree(dir / "tree", (uint64_t(200) << 20) / uint64_t(zbench::Scale()));
    WriteTextFile(dir / "tree/PSP_GAME/USRDIR/MSG.TXT", nText, 0);
    zbench::WriteRandomFile(dir / "tree/UMD_DATA.BIN", 64, 9);
    zbench::Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o '" + (dir / "mixed.iso").string() + "' '" +
               (dir / "tree").string() + "' 2>/dev/null");
    ConvertOptions opt;
    ConvertResult r;
    if (!ZOLT_Convert(dir / "mixed.iso", dir / "mixed.cso", opt, r)) std::fprintf(stderr, "%s\n", r.strError.c_str());
    opt.nLevel = 1;
    opt.bEditRoom = false;
    if (!ZOLT_Convert(dir / "mixed.iso", dir / "fast.cso", opt, r)) std::fprintf(stderr, "%s\n", r.strError.c_str());
    for (uint32_t i = 0; i < 3; ++i) WriteTextFile(dir / ("new" + std::to_string(i) + ".txt"), nText, i + 1);
    std::printf("image %llu MiB, CSO by convert %llu MiB, CSO at level 1 %llu MiB; replacing a %llu KiB text file\n",
                (unsigned long long)(FileSize(dir / "mixed.iso") >> 20), (unsigned long long)(FileSize(dir / "mixed.cso") >> 20),
                (unsigned long long)(FileSize(dir / "fast.cso") >> 20), (unsigned long long)(nText >> 10));
    const char* kImages[] = {"mixed.iso", "mixed.cso", "fast.cso"};
    for (int nEdit = 0; nEdit < 3; ++nEdit) {
        const std::string strNew = (dir / ("new" + std::to_string(nEdit) + ".txt")).string();
        double isoSeconds = 0;
        uint64_t nIsoUndo = 0;
        for (const char* pImage : kImages) {
            const std::string strImage = (dir / pImage).string();
            const std::vector<std::string> args = {zbench::Program(), "replace", strImage, "/PSP_GAME/USRDIR/MSG.TXT", strNew};
            std::vector<std::string> dry = args;
            dry.push_back("--dry-run");
            zbench::RunChild(dry, (dir / "plan.txt").string());
            const zbench::ChildRun run = zbench::RunChild(args);
            const uint64_t nUndo = FileSize(strImage + ".zolt-undo");
            if (pImage == kImages[0]) {
                isoSeconds = run.seconds;
                nIsoUndo = nUndo;
            }
            std::printf("edit %d %-10s %8.4f s (%5.2f x the ISO's)  undo %9llu bytes (%6.2f x)  %s\n", nEdit + 1, pImage,
                        run.seconds, run.seconds / isoSeconds, (unsigned long long)nUndo,
                        nIsoUndo ? double(nUndo) / double(nIsoUndo) : 0.0,
                        pImage == kImages[0] ? "" : StoredLine(ReadAll(dir / "plan.txt")).c_str());
        }
    }
    std::printf("targets: every edit of the CSO made by convert, and the second and later of the other, <= 4 x the ISO's time and undo data\n");
    fs::remove_all(dir);
}

const zbench::Register kEdit("csoedit", "replace a file three times in a CSO (made by convert, packed fast elsewhere) against the same replaces in the ISO", BenchEdit);

}  // namespace
