// check: walk every folder, read every file and, in raw images, verify every stored sector's
// framing against codes recomputed by the sector layer's own functions.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "iso/ZOLT_SectorCodes.h"
#include "tool/UmdTool.h"

namespace {

// Swallows what a file read delivers: check only wants to know whether it can be read.
class CDiscardFile : public CZOLT_xFile {
public:
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t uSize) override {
        m_nPos += uSize;
        return uSize;
    }
    void Close() override {}
    int64_t GetFileSize() override { return m_nPos; }
    bool SetFileLength(int64_t) override { return true; }
    int64_t Tell() override { return m_nPos; }
    bool Seek(int64_t nPos) override {
        m_nPos = nPos;
        return true;
    }
    uint32_t GetCRC32() override { return 0; }
    bool IsOpen() override { return true; }
    bool CanRead() override { return false; }
    bool CanWrite() override { return true; }

private:
    int64_t m_nPos = 0;
};

struct FileItem {
    std::string strPath;
    std::vector<DirEnt> extents;  // one, or every extent of a file in several
};

class CImageChecker {
public:
    CImageChecker(CUmdTool& tool, CCommandContext& ctx) : m_tool(tool), m_ctx(ctx) {}

    void CheckTree();
    void CheckSectors();
    int Problems() const { return m_nProblems; }
    // The whole report as one JSON document (--json prints nothing before it).
    std::string Json() const;

private:
    // One line a problem: what (an image path or a sector), then the reason with the line
    // breaks of the core's texts folded into blanks.
    void Problem(const std::string& strWhat, const std::string& strReason) {
        std::string strLine = strWhat + ": ";
        for (const char c : strReason) {
            if (c == '\n') continue;
            strLine += c == '\r' ? ' ' : c;
        }
        m_ctx.Progress().Finish();
        ++m_nProblems;
        if (m_ctx.Json())
            m_problems.push_back({strWhat, strLine.substr(strWhat.size() + 2)});
        else
            m_ctx.Out() << ZOLT_Printable(strLine) << '\n';
    }
    // A summary line of the text report.
    void Say(const std::string& strLine) {
        if (!m_ctx.Json()) m_ctx.Out() << strLine << '\n';
    }
    void Collect();
    void CheckSector(int32_t nLba, const uint8_t* pStored);

    CUmdTool& m_tool;
    CCommandContext& m_ctx;
    std::vector<FileItem> m_files;
    uint64_t m_nFolders = 1;
    int64_t m_nRawVerified = -1;  // raw sectors verified; -1 for a 2048-byte image
    int m_nProblems = 0;
    std::vector<std::pair<std::string, std::string>> m_problems;  // what, reason (--json)
};

std::string CImageChecker::Json() const {
    CJsonWriter json;
    json.BeginObject().Member("folders", m_nFolders).Member("files", uint64_t(m_files.size()));
    if (m_nRawVerified >= 0)
        json.Member("raw_sectors_verified", uint64_t(m_nRawVerified));
    else
        json.Key("raw_sectors_verified").Null();
    json.Key("problems").BeginArray();
    for (const auto& [strWhat, strReason] : m_problems)
        json.BeginObject().Member("what", strWhat).Member("reason", strReason).EndObject();
    return json.EndArray().EndObject().Text();
}

void CImageChecker::Collect() {
    DirEnt root;
    if (!m_tool.FindDir("", root)) {
        Problem("/", "cannot be listed: " + m_tool.GetErrorText());
        return;
    }
    std::string strFailedDir;
    const WalkResult r = m_tool.WalkTree("", root, [&](const TreeEntry& t) {
        if (t.entry.m_bDir) {
            ++m_nFolders;
            return WalkStep::kRecurse;
        }
        m_files.push_back({t.Path(), t.pExtents ? *t.pExtents : std::vector<DirEnt>{t.ent}});
        return WalkStep::kContinue;
    }, &strFailedDir);
    // The walk ends at the first folder it cannot read; the files found so far are still read.
    if (r == WalkResult::kFailed)
        Problem(strFailedDir.empty() ? "/" : strFailedDir, "listing stopped: " + m_tool.GetImageError());
}

void CImageChecker::CheckTree() {
    m_ctx.Progress().Start();
    Collect();
    uint64_t nTotal = 0;
    for (const FileItem& file : m_files) nTotal += CZOLT_ISO_Base::ExtentsSize(file.extents);
    uint64_t nDone = 0;
    for (const FileItem& file : m_files) {
        // The records the walk met, not a lookup by name: names that differ only in case are
        // separate files.
        CDiscardFile sink;
        if (!m_tool.Image()->ReadExtents(file.extents, sink))
            Problem(file.strPath, "cannot be read: " + m_tool.GetImageError());
        nDone += CZOLT_ISO_Base::ExtentsSize(file.extents);
        m_ctx.Progress().Update(nDone, nTotal);
    }
    m_ctx.Progress().Finish();
    Say(std::to_string(m_nFolders) + " folders, " + std::to_string(m_files.size()) + " files checked");
}

void CImageChecker::CheckSector(int32_t nLba, const uint8_t* pStored) {
    const int nMode = m_tool.Image()->m_nSectorMode;
    std::vector<std::string> faults;
    if (std::memcmp(pStored + rawsec::kSync, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) != 0)
        faults.push_back("sync");
    uint8_t header[4];
    zolt::MakeMsfHeader(header, nLba, nMode);
    if (std::memcmp(pStored + rawsec::kHeader, header, 4) != 0) faults.push_back("header");

    uint8_t copy[zolt::kRawSectorSize];
    std::memcpy(copy, pStored, sizeof copy);
    // Mode 2 Form 2 sectors carry an optional EDC over subheader and data, and no parity.
    const bool bForm2 = nMode == 2 && (pStored[rawsec::kMode2SubHeader + 2] & 0x20) != 0;
    uint32_t uEdc = 0;
    uint32_t uStoredEdc = 0;
    if (bForm2) {
        uEdc = zolt::ComputeEdc(copy + rawsec::kMode2SubHeader, zolt::kRawSectorSize - 4 - rawsec::kMode2SubHeader);
        uStoredEdc = zolt::GetLE32(pStored + zolt::kRawSectorSize - 4);
        if (uStoredEdc != 0 && uEdc != uStoredEdc) faults.push_back("EDC");
    } else {
        const int nEdcAt = nMode == 1 ? rawsec::kMode1Edc : rawsec::kMode2Edc;
        const int nEdcFrom = nMode == 1 ? 0 : rawsec::kMode2SubHeader;
        uEdc = zolt::ComputeEdc(copy + nEdcFrom, uint32_t(nEdcAt - nEdcFrom));
        uStoredEdc = zolt::GetLE32(pStored + nEdcAt);
        if (uEdc != uStoredEdc) faults.push_back("EDC");
        static const uint8_t kZero[8] = {};
        if (nMode == 1 && std::memcmp(pStored + rawsec::kMode1Edc + 4, kZero, sizeof kZero) != 0)
            faults.push_back("reserved bytes");
        // Mode 2 parity is computed as if the header were zero; Mode 1 covers the stored header.
        if (nMode == 2) std::memset(copy + rawsec::kHeader, 0, 4);
        zolt::ComputeEccPQ(copy);
        constexpr size_t kPSize = rawsec::kQParity - rawsec::kPParity;
        constexpr size_t kQSize = zolt::kRawSectorSize - rawsec::kQParity;
        if (std::memcmp(copy + rawsec::kPParity, pStored + rawsec::kPParity, kPSize) != 0) faults.push_back("P parity");
        if (std::memcmp(copy + rawsec::kQParity, pStored + rawsec::kQParity, kQSize) != 0) faults.push_back("Q parity");
    }
    if (faults.empty()) return;
    std::string strText = "bad";
    for (size_t i = 0; i < faults.size(); ++i) strText += (i ? ", " : " ") + faults[i];
    Problem("sector " + std::to_string(nLba), strText);
}

void CImageChecker::CheckSectors() {
    CZOLT_ISO_Interface& image = *m_tool.Image();
    const int64_t nOnDisk = image.SectorCountOnDisk();
    const int64_t nVolume = m_tool.GetSpace().nTotal;
    if (nOnDisk < nVolume)
        Problem("image file",
                "holds " + std::to_string(nOnDisk) + " sectors, the volume claims " + std::to_string(nVolume));
    if (image.m_nSectorMode == 0) return;
    uint8_t raw[zolt::kRawSectorSize];
    m_ctx.Progress().Start();
    const uint64_t nTotalBytes = uint64_t(nOnDisk) * zolt::kRawSectorSize;
    for (int64_t nLba = 0; nLba < nOnDisk; ++nLba) {
        if (!image.ReadRawSector(int32_t(nLba), raw))
            Problem("sector " + std::to_string(nLba), "cannot be read: " + image.m_strLastError);
        else
            CheckSector(int32_t(nLba), raw);
        if ((nLba & 255) == 255) m_ctx.Progress().Update(uint64_t(nLba + 1) * zolt::kRawSectorSize, nTotalBytes);
    }
    m_ctx.Progress().Finish();
    m_nRawVerified = nOnDisk;
    Say(std::to_string(nOnDisk) + " raw sectors verified");
}

}  // namespace

int ZOLT_CmdCheck(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), false)) return kCmdFailed;
    CImageChecker checker(tool, ctx);
    checker.CheckTree();
    checker.CheckSectors();
    if (ctx.Json()) {
        ctx.Out() << checker.Json() << '\n';
        return checker.Problems() > 0 ? kCmdFailed : kCmdOk;
    }
    if (checker.Problems() > 0) {
        ctx.Out() << checker.Problems() << (checker.Problems() == 1 ? " problem found\n" : " problems found\n");
        return kCmdFailed;
    }
    ctx.Out() << "no problems found\n";
    return kCmdOk;
}
