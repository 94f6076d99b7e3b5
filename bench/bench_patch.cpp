// Patch files, against outside baselines in the same run:
//   patch     a patch between two 1 GiB images that differ in three files, made in this process
//             vs  xdelta3 -e -s on the same pair, and vs reading both images once (cat A B);
//             applying it to a copy of the original  vs  xdelta3 -d
//   mkpatch   the command between two 512 MiB images that differ in one 300 KB file, where
//             nearly all the time goes into comparing equal files  vs  cat A B > /dev/null and
//             xdelta3 -e -s; ZOLT_BENCH_COMPARE names another zolt_umd build (an older one) to
//             time in the same rounds
//   xdelta    a 3 MB change in a 512 MiB image: applying xdelta3's patch with the patch command
//             vs  xdelta3 -d writing its new file; mkpatch --format xdelta  vs  xdelta3 -e -9
//             (time and patch size)
// ZOLT_BENCH_SCALE (default 1) divides the image size for a quick run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bench.h"
#include "file/ZOLT_File.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

using zbench::Scale;
using zbench::Sh;
using zbench::WorkDir;

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Original: eight large files filling the image and a few small ones. Modified: a copy where
// one large file is rewritten in place, one small file grows (and moves) and one is replaced.
struct Pair {
    fs::path original, modified;
    uint64_t nImageBytes;
};

// nPacks files of 127 MiB (scaled), EBOOT.BIN, PARAM.SFO and TEXT.BIN of nText bytes, made
// into the original image and copied as the one to modify.
Pair MakeOriginal(const fs::path& dir, int nPacks, uint64_t nText) {
    const uint64_t nLarge = (uint64_t(127) << 20) / uint64_t(Scale());
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "PSP_GAME/USRDIR");
    fs::create_directories(tree / "PSP_GAME/SYSDIR");
    for (int i = 0; i < nPacks; ++i)
        zbench::WriteRandomFile(tree / "PSP_GAME/USRDIR" / ("PACK" + std::to_string(i) + ".BIN"), nLarge, uint32_t(100 + i));
    zbench::WriteRandomFile(tree / "PSP_GAME/SYSDIR/EBOOT.BIN", 3 << 20, 1);
    zbench::WriteRandomFile(tree / "PSP_GAME/PARAM.SFO", 1 << 12, 2);
    zbench::WriteRandomFile(tree / "PSP_GAME/USRDIR/TEXT.BIN", nText, 3);
    Pair pair{dir / "original.iso", dir / "modified.iso", 0};
    Sh("genisoimage -quiet -sysid 'PSP GAME' -xa -N -o " + Q(pair.original) + " " + Q(tree) + " 2>/dev/null");
    fs::remove_all(tree);
    fs::copy_file(pair.original, pair.modified, fs::copy_options::overwrite_existing);
    return pair;
}

Pair MakePair(const fs::path& dir) {
    const uint64_t nLarge = (uint64_t(127) << 20) / uint64_t(Scale());
    Pair pair = MakeOriginal(dir, 8, 1 << 20);

    zbench::WriteRandomFile(dir / "PACK3.BIN", nLarge, 200);         // same size: in place
    zbench::WriteRandomFile(dir / "TEXT.BIN", 2 << 20, 201);         // twice the size: moved
    zbench::WriteRandomFile(dir / "EBOOT.BIN", (3 << 20) - 77, 202);  // a little shorter
    CUmdTool tool;
    if (!tool.Open(pair.modified, true, 2) || !tool.ReplaceFile("/PSP_GAME/USRDIR", "PACK3.BIN", dir / "PACK3.BIN") ||
        !tool.ReplaceFile("/PSP_GAME/USRDIR", "TEXT.BIN", dir / "TEXT.BIN") ||
        !tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", dir / "EBOOT.BIN"))
        std::fprintf(stderr, "modifying the copy failed: %s\n", tool.GetErrorText().c_str());
    pair.nImageBytes = fs::file_size(pair.original);
    return pair;
}

bool CreatePatch(const Pair& pair, const fs::path& out, bool bVerify) {
    CUmdTool original, modified;
    CZOLT_File file;
    if (!original.Open(pair.original, false, 2) || !modified.Open(pair.modified, false, 2) ||
        !file.OpenFile(out, 4, 3) || !modified.CreatePatch(original, file, bVerify)) {
        std::fprintf(stderr, "creating the patch failed: %s\n", modified.GetErrorText().c_str());
        return false;
    }
    return true;
}

bool ApplyPatch(const fs::path& image, const fs::path& patch) {
    CUmdTool tool;
    CZOLT_File file;
    int nDamaged = 0;
    if (!tool.Open(image, true, 2) || !file.OpenFile(patch, 1, 3) || !tool.ApplyPatch(file, nDamaged)) {
        std::fprintf(stderr, "applying the patch failed: %s\n", tool.GetErrorText().c_str());
        return false;
    }
    return true;
}

// Best time of f over `repeats` runs, each after an untimed set-up step.
template <class Setup, class F>
double BestWithSetup(int repeats, Setup&& setup, F&& f) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        setup();
        best = std::min(best, zbench::BestSeconds(1, f));
    }
    return best;
}

void BenchPatch() {
    const fs::path dir = WorkDir("patch");
    const Pair pair = MakePair(dir);
    const fs::path zopk = dir / "p.zopk", xd = dir / "p.xd";
    // Everything is read once first, so every contender starts from a warm page cache.
    Sh("cat " + Q(pair.original) + " " + Q(pair.modified) + " > /dev/null");

    // Interleaved, best of five each: the machine is shared, and a burst of other work should
    // not land on one contender only.
    double tCreate = 1e30, tCreateCrc = 1e30, tCat = 1e30;
    for (int i = 0; i < 5; ++i) {
        tCreate = std::min(tCreate, zbench::BestSeconds(1, [&] { (void)CreatePatch(pair, zopk, false); }));
        tCat = std::min(tCat, zbench::BestSeconds(1, [&] {
            Sh("cat " + Q(pair.original) + " " + Q(pair.modified) + " > /dev/null");
        }));
        tCreateCrc = std::min(tCreateCrc, zbench::BestSeconds(1, [&] { (void)CreatePatch(pair, zopk, true); }));
    }
    const double tXdEncode = zbench::BestSeconds(1, [&] {
        Sh("xdelta3 -e -f -s " + Q(pair.original) + " " + Q(pair.modified) + " " + Q(xd));
    });

    const fs::path target = dir / "target.iso";
    const auto fresh = [&] { fs::copy_file(pair.original, target, fs::copy_options::overwrite_existing); };
    const double tApply = BestWithSetup(3, fresh, [&] { (void)ApplyPatch(target, zopk); });
    const bool bSame = Sh("cmp -s " + Q(target) + " " + Q(pair.modified));
    const double tXdDecode = zbench::BestSeconds(1, [&] {
        Sh("xdelta3 -d -f -s " + Q(pair.original) + " " + Q(xd) + " " + Q(dir / "xd_out.iso"));
    });

    std::printf("images        2 x %llu MiB, 3 files differ\n", (unsigned long long)(pair.nImageBytes >> 20));
    std::printf("patch         %llu KiB (xdelta3: %llu KiB)\n", (unsigned long long)(fs::file_size(zopk) >> 10),
                (unsigned long long)(fs::file_size(xd) >> 10));
    std::printf("create        %8.3f s   (with original checksums %8.3f s)\n", tCreate, tCreateCrc);
    std::printf("cat A B       %8.3f s\nxdelta3 -e    %8.3f s\n", tCat, tXdEncode);
    std::printf("ratio         %8.2f x faster than xdelta3 -e   (target >= 3)\n", tXdEncode / tCreate);
    std::printf("ratio         %8.2f x the time of cat A B       (target <= 1.5; with checksums %.2f)\n",
                tCreate / tCat, tCreateCrc / tCat);
    std::printf("apply         %8.3f s%s\nxdelta3 -d    %8.3f s\n", tApply,
                bSame ? "" : "   (NOTE: result differs byte-wise from the modified image)", tXdDecode);
    std::printf("ratio         %8.2f x faster than xdelta3 -d   (target >= 10)\n", tXdDecode / tApply);
    fs::remove_all(dir);
}

// Four files of 127 MiB, a few small ones and the 300,000-byte one the modified copy replaces
// in place with other bytes.
Pair MakeOneFilePair(const fs::path& dir) {
    Pair pair = MakeOriginal(dir, 4, 300000);
    zbench::WriteRandomFile(dir / "TEXT.BIN", 300000, 4);
    CUmdTool tool;
    if (!tool.Open(pair.modified, true, 2) || !tool.ReplaceFile("/PSP_GAME/USRDIR", "TEXT.BIN", dir / "TEXT.BIN"))
        std::fprintf(stderr, "modifying the copy failed: %s\n", tool.GetErrorText().c_str());
    pair.nImageBytes = fs::file_size(pair.original);
    return pair;
}

void PrintRuns(const char* pName, const zbench::Runs& r) {
    std::printf("%-22s median %8.4f s  best %8.4f s  cpu median %8.4f s  %s\n", pName, r.Median(), r.Best(),
                r.MedianCpu(), r.PeakText().c_str());
}

// Ratios of medians, of wall time and of processor time (user and system): on a shared machine
// the wall time also holds the waits for a free core.
void PrintRatios(const char* pName, const zbench::Runs& ours, const zbench::Runs& cat, const zbench::Runs& xd) {
    std::printf("%-22s %6.2f x the time of cat A B (cpu %.2f x)      target <= 1.5\n", pName,
                ours.Median() / cat.Median(), ours.MedianCpu() / cat.MedianCpu());
    std::printf("%-22s %6.2f x faster than xdelta3 -e (cpu %.2f x)   target >= 3\n", "", xd.Median() / ours.Median(),
                xd.MedianCpu() / ours.MedianCpu());
}

void BenchMkPatch() {
    const fs::path dir = WorkDir("mkpatch");
    const Pair pair = MakeOneFilePair(dir);
    const std::string a = pair.original.string(), b = pair.modified.string();
    const std::string zopk = (dir / "p.zopk").string(), xd = (dir / "p.xd").string();
    const char* pOther = std::getenv("ZOLT_BENCH_COMPARE");
    const std::string strOther = pOther ? pOther : "";
    // Warm page cache for all: the comparison is between reading and comparing, not the disk.
    (void)zbench::RunChild({"cat", a, b});

    // Interleaved rounds, medians: the machine is shared, and a burst of other work should not
    // land on one contender only. xdelta3 takes ten times as long, so it runs every other round.
    zbench::Runs ours, other, cat, xdelta;
    for (int i = 0; i < 9; ++i) {
        ours.Add(zbench::RunChild({zbench::Program(), "mkpatch", a, b, zopk, "--force"}));
        if (!strOther.empty()) other.Add(zbench::RunChild({strOther, "mkpatch", a, b, zopk, "--force"}));
        cat.Add(zbench::RunChild({"cat", a, b}));
        if (i % 2 == 0) xdelta.Add(zbench::RunChild({"xdelta3", "-e", "-f", "-s", a, b, xd}));
    }
    std::printf("images        2 x %llu MiB, one file of 300000 bytes differs; patch %llu KiB (xdelta3: %llu KiB)\n",
                (unsigned long long)(pair.nImageBytes >> 20), (unsigned long long)(fs::file_size(zopk) >> 10),
                (unsigned long long)(fs::file_size(xd) >> 10));
    PrintRuns("mkpatch", ours);
    if (!strOther.empty()) PrintRuns("mkpatch (compared)", other);
    PrintRuns("cat A B > /dev/null", cat);
    PrintRuns("xdelta3 -e", xdelta);
    PrintRatios("mkpatch", ours, cat, xdelta);
    if (!strOther.empty()) PrintRatios("mkpatch (compared)", other, cat, xdelta);
    fs::remove_all(dir);
}

// The original of MakeOneFilePair with 3 MB of one large file rewritten in place, byte-wise
// (a translation's change: the layout stays).
void BenchXdelta() {
    const fs::path dir = WorkDir("xdelta");
    const Pair pair = MakeOriginal(dir, 4, 300000);
    {
        std::fstream f(pair.modified, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes(3000000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
        f.seekp(std::streamoff(fs::file_size(pair.modified) / 3));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string a = pair.original.string(), b = pair.modified.string();
    const std::string ref = (dir / "ref.xd").string(), ours = (dir / "ours.xd").string();
    const std::string work = (dir / "work.iso").string(), out = (dir / "out.iso").string();
    (void)zbench::RunChild({"cat", a, b});
    zbench::Runs apply, decode, durable, make, encode;
    for (int i = 0; i < 3; ++i) {
        encode.Add(zbench::RunChild({"xdelta3", "-e", "-9", "-f", "-s", a, b, ref}));
        make.Add(zbench::RunChild({zbench::Program(), "mkpatch", a, b, ours, "--format", "xdelta", "--force"}));
        // The fresh copy on disk first: the patch's journal flush must not pay for the copy.
        fs::copy_file(pair.original, work, fs::copy_options::overwrite_existing);
        fs::remove(work + ".zolt-undo");
        (void)zbench::RunChild({"sync", work});
        apply.Add(zbench::RunChild({zbench::Program(), "patch", work, ref}));
        decode.Add(zbench::RunChild({"xdelta3", "-d", "-f", "-s", a, ref, out}));
        // The same with its new file on disk, as the patch command leaves the image.
        durable.Add(zbench::RunChild({"sh", "-c", "xdelta3 -d -f -s " + Q(a) + " " + Q(ref) + " " + Q(out) + " && sync " + Q(out)}));
    }
    const bool bSame = Sh("cmp -s " + Q(work) + " " + Q(pair.modified)) && Sh("cmp -s " + Q(out) + " " + Q(pair.modified));
    std::printf("image         %llu MiB, 3000000 bytes changed in place%s\n",
                (unsigned long long)(fs::file_size(pair.original) >> 20),
                bSame ? "" : "   (NOTE: a result differs from the modified image)");
    PrintRuns("patch (xdelta3's)", apply);
    PrintRuns("xdelta3 -d", decode);
    PrintRuns("xdelta3 -d && sync OUT", durable);
    PrintRuns("mkpatch --format xdelta", make);
    PrintRuns("xdelta3 -e -9", encode);
    std::printf("apply         %6.2f x the time of xdelta3 -d (cpu %.2f x)          target <= 0.5\n",
                apply.Median() / decode.Median(), apply.MedianCpu() / decode.MedianCpu());
    std::printf("apply         %6.2f x the time of xdelta3 -d with its file synced\n", apply.Median() / durable.Median());
    std::printf("mkpatch       %6.2f x the time of xdelta3 -e -9 (cpu %.2f x)       target <= 1.0\n",
                make.Median() / encode.Median(), make.MedianCpu() / encode.MedianCpu());
    std::printf("patch size    %llu bytes, %.3f x xdelta3 -e -9's %llu            target <= 1.2\n",
                (unsigned long long)fs::file_size(ours), double(fs::file_size(ours)) / double(fs::file_size(ref)),
                (unsigned long long)fs::file_size(ref));
    fs::remove_all(dir);
}

const zbench::Register kXdelta("xdelta",
                               "xdelta patches of a 3 MB change in 512 MiB: apply vs xdelta3 -d, make vs xdelta3 -e -9",
                               BenchXdelta);

const zbench::Register kMkPatch("mkpatch",
                                "the mkpatch command between two 512 MiB images differing in one file vs cat A B and xdelta3 -e",
                                BenchMkPatch);

const zbench::Register kPatch("patch", "create and apply a patch between two 1 GiB images vs xdelta3 and cat",
                              BenchPatch);

}  // namespace
