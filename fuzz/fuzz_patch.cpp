// Patch application (header and blocks) against a fresh copy of a small valid image for every
// input. Input byte 0, bit 0 set: the header and block checksums are recomputed before
// applying, so the mutations reach the checks and the writing behind them.
// Properties: nothing crashes; a failure carries a message; a failure before the writing pass
// leaves the image byte for byte unchanged; afterwards the image always opens again and its
// every file reads back.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/ZOLT_memFile.h"
#include "patch/ZOLT_PatchFormat.h"
#include "tool/UmdTool.h"

namespace {

std::string g_base;

void SealAll(std::vector<uint8_t>& patch) {
    using namespace zolt::patch;
    if (patch.size() < size_t(kHeadSize)) return;
    auto* head = reinterpret_cast<IsoFilePackHead*>(patch.data());
    Seal(*head);
    for (uint64_t at = kHeadSize; at + kBlockInfoSize <= patch.size();) {
        auto* info = reinterpret_cast<IsoFilePackBlockInfo*>(patch.data() + at);
        Seal(*info);
        at += uint64_t(kBlockInfoSize) + info->FileSize();
    }
}

void ReadEverything(CUmdTool& tool) {
    DirEnt root;
    zfuzz::Require(tool.FindDir("", root), "a patched image has its root");
    const WalkResult r = tool.WalkTree("", root, [&](const TreeEntry& t) {
        if (t.entry.m_bDir) return WalkStep::kRecurse;
        DirEnt ent;
        zfuzz::Require(tool.FindEntry(t.strDir, t.entry.m_szName, ent), "a listed file is found");
        CZOLT_memFile out;
        zfuzz::Require(tool.Image()->ReadFile(ent, out, ent.Size(), 0), "a patched image's files read back");
        return WalkStep::kContinue;
    });
    zfuzz::Require(r == WalkResult::kDone, "a patched image's folders read to their end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* pBase = std::getenv("ZOLT_FUZZ_BASE_IMAGE");
    g_base = zfuzz::ReadAll(pBase ? pBase : ZOLT_FUZZ_DATA_DIR "/patch_base.iso");
    zfuzz::Require(g_base.size() >= 18 * 2048, "the base image is readable (set ZOLT_FUZZ_BASE_IMAGE)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 1) return 0;
    std::vector<uint8_t> patch(pData + 1, pData + nSize);
    if (pData[0] & 1) SealAll(patch);
    static const std::filesystem::path s_path = zfuzz::ScratchPath("zolt-fuzz-patch");
    zfuzz::WriteAll(s_path, g_base.data(), g_base.size());
    int nMayBeDamaged = 0;
    bool ok = false;
    {
        CUmdTool tool;
        zfuzz::Require(tool.Open(s_path, true, 2), "the base image opens");
        CZOLT_memFile patchFile;
        zfuzz::Require(patch.empty() || patchFile.Write(patch.data(), uint32_t(patch.size())) == patch.size(),
                       "patch into memory");
        ok = tool.ApplyPatch(patchFile, nMayBeDamaged);
        if (!ok) zfuzz::Require(!tool.GetErrorText().empty(), "a failed patch has a message");
        if (ok) zfuzz::Require(nMayBeDamaged == 0, "success is never flagged as damage");
    }
    if (!ok && nMayBeDamaged == 0)
        zfuzz::Require(zfuzz::ReadAll(s_path) == g_base, "a patch refused before writing changes nothing");
    CUmdTool again;
    zfuzz::Require(again.Open(s_path, false, 2), "the image opens after any patch");
    ReadEverything(again);
    return 0;
}
