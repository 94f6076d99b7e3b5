// Image open, a walk of every folder, the listing and the export of every file into memory,
// and the game's identity (PARAM.SFO, UMD_DATA.BIN, the icon).
// The first input byte picks the stored layout; the rest is the image as 2048-byte sectors:
//   bits 0-1: 0 the bytes as they are (any layout, raw included), 1 raw Mode 1, 2 raw Mode 2,
//             3 raw Mode 1 with sector 16's mode byte set to bits 2-6 (unknown modes);
//   bit 7:    open as a PlayStation CD image instead of a UMD.
// Properties: nothing crashes, a refusal carries a message, and the image file is never changed.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/ZOLT_memFile.h"
#include "iso/ZOLT_IsoLayout.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_GameInfo.h"

namespace {

// Raw framing without the error codes (nothing checks them when reading): sync, a header
// with the mode byte, the user data at the mode's offset.
std::string WrapRaw(const uint8_t* p, size_t n, int nMode, int nSector16Mode) {
    std::string out;
    out.reserve((n / zolt::kSectorData + 1) * zolt::kRawSectorSize);
    const size_t nOffset = nMode == 1 ? rawsec::kMode1Data : rawsec::kMode2Data;
    char raw[zolt::kRawSectorSize];
    for (size_t at = 0, lba = 0; at < n; at += zolt::kSectorData, ++lba) {
        const size_t nTake = std::min<size_t>(zolt::kSectorData, n - at);
        std::memset(raw, 0, sizeof raw);
        std::memcpy(raw, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern);
        raw[rawsec::kMode] = char(lba == size_t(pvd::kPvdLba) && nSector16Mode >= 0 ? nSector16Mode : nMode);
        std::memcpy(raw + nOffset, p + at, nTake);
        // A short last sector stays short: truncated raw images are part of the input space.
        out.append(raw, nTake == zolt::kSectorData ? sizeof raw : nOffset + nTake);
    }
    return out;
}

// Walks as every caller of the tool does, and looks every file up again by path. A folder's
// path must lead to that folder alone: a walk by path that met one folder twice would never end
// on some trees.
void Walk(CUmdTool& tool, uint32_t& nBudget) {
    DirEnt root;
    if (!tool.FindDir("", root)) return;
    std::set<uint32_t> listed{root.Lba()};
    (void)tool.WalkTree("", root, [&](const TreeEntry& t) {
        if (nBudget == 0) return WalkStep::kStop;
        --nBudget;
        const std::string strName = t.entry.m_szName;
        if (t.entry.m_bDir) {
            DirEnt byPath;
            zfuzz::Require(tool.FindDir(t.Path(), byPath) && byPath.Lba() == t.ent.Lba(), "a folder's path leads to it");
            zfuzz::Require(listed.insert(t.ent.Lba()).second, "each folder is listed once");
            return WalkStep::kRecurse;
        }
        ListEntry info;
        DirEnt ent;
        if (strName.empty() || !tool.GetEntryInfo(t.strDir, strName, info) || !tool.FindEntry(t.strDir, strName, ent))
            return WalkStep::kContinue;
        CZOLT_memFile out;
        if (tool.Image()->ReadFile(ent, out, ent.Size(), 0)) zfuzz::Require(out.GetFileSize() == ent.Size(), "export size");
        CZOLT_memFile byName;
        (void)tool.Image()->ReadFileByName(t.parent, strName.c_str(), byName, ent.Size());
        return WalkStep::kContinue;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 1) return 0;
    const uint8_t sel = pData[0];
    std::string image;
    switch (sel & 3) {
        case 0: image.assign(reinterpret_cast<const char*>(pData + 1), nSize - 1); break;
        case 1: image = WrapRaw(pData + 1, nSize - 1, 1, -1); break;
        case 2: image = WrapRaw(pData + 1, nSize - 1, 2, -1); break;
        default: image = WrapRaw(pData + 1, nSize - 1, 1, (sel >> 2) & 0x1F); break;
    }
    static const std::filesystem::path s_path = zfuzz::ScratchPath("zolt-fuzz-image");
    zfuzz::WriteAll(s_path, image.data(), image.size());
    {
        CUmdTool tool;
        if (!tool.Open(s_path, true, (sel & 0x80) ? 1 : 2)) {
            zfuzz::Require(!tool.GetErrorText().empty(), "a refused image has a message");
        } else {
            uint32_t nBudget = 100000;
            Walk(tool, nBudget);
            const SpaceStat space = tool.GetSpace();
            zfuzz::Require(space.nFree <= space.nTotal, "free sectors within the total");
            // The game's identity is read from whatever the image holds, without failing it.
            tool.SetError("kept");
            (void)ZOLT_ReadGameIdentity(tool, true);
            zfuzz::Require(tool.GetErrorText() == "kept", "reading the identity keeps the tool's text");
        }
    }
    zfuzz::Require(zfuzz::ReadAll(s_path) == image, "opening and reading leave the image unchanged");
    return 0;
}
