// check: walk every folder, read every file and have the image's sector store verify what it
// keeps (the framing of every raw sector).
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_UnitCheck.h"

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
    // What a problem is about: an image path, a sector or block of the image file, or the
    // image file as a whole. JSON gives the path and the number typed besides the text.
    struct Subject {
        std::string strWhat;
        std::optional<std::string> path;
        std::optional<uint64_t> sector, block;
    };
    static Subject AtPath(const std::string& strPath) { return {strPath, strPath, {}, {}}; }
    // A unit of the image's store: a block of a compressed image, else a raw sector.
    static Subject AtUnit(const CZOLT_SectorStore& store, int64_t n) {
        Subject at{std::string(store.UnitName()) + " " + std::to_string(n), {}, {}, {}};
        (store.Compressed() ? at.block : at.sector) = uint64_t(n);
        return at;
    }
    struct ProblemItem {
        Subject at;
        std::string strReason;
    };

    // One line a problem: what (an image path or a sector), then the reason with the line
    // breaks of the core's texts folded into blanks.
    void Problem(const Subject& at, const std::string& strReason) {
        const std::string& strWhat = at.strWhat;
        std::string strLine = strWhat + ": ";
        for (const char c : strReason) {
            if (c == '\n') continue;
            strLine += c == '\r' ? ' ' : c;
        }
        m_ctx.Progress().Finish();
        ++m_nProblems;
        if (m_ctx.Json())
            m_problems.push_back({at, strLine.substr(strWhat.size() + 2)});
        else
            m_ctx.Out() << ZOLT_Printable(strLine) << '\n';
    }
    // A summary line of the text report.
    void Say(const std::string& strLine) {
        if (!m_ctx.Json()) m_ctx.Out() << strLine << '\n';
    }
    void Collect();
    void CheckPlacement();

    CUmdTool& m_tool;
    CCommandContext& m_ctx;
    std::vector<FileItem> m_files;
    uint64_t m_nFolders = 1;
    int64_t m_nRawVerified = -1;  // raw sectors verified; -1 for a 2048-byte image
    int64_t m_nBlocksVerified = -1;  // blocks of a compressed image verified
    int m_nProblems = 0;
    std::vector<ProblemItem> m_problems;  // --json
};

std::string CImageChecker::Json() const {
    CJsonWriter json;
    json.BeginObject().Member("folders", m_nFolders).Member("files", uint64_t(m_files.size()));
    if (m_nRawVerified >= 0)
        json.Member("raw_sectors_verified", uint64_t(m_nRawVerified));
    else
        json.Key("raw_sectors_verified").Null();
    if (m_nBlocksVerified >= 0)
        json.Member("blocks_verified", uint64_t(m_nBlocksVerified));
    else
        json.MemberNull("blocks_verified");
    auto optional = [&json](const char* pName, const auto& value) {
        if (value)
            json.Member(pName, *value);
        else
            json.MemberNull(pName);
    };
    json.Key("problems").BeginArray();
    for (const ProblemItem& p : m_problems) {
        json.BeginObject().Member("what", p.at.strWhat).Member("reason", p.strReason);
        optional("path", p.at.path);
        optional("sector", p.at.sector);
        optional("block", p.at.block);
        json.EndObject();
    }
    return json.EndArray().EndObject().Text();
}

void CImageChecker::Collect() {
    DirEnt root;
    if (!m_tool.FindDir("", root)) {
        Problem(AtPath("/"), ZT("cannot be listed: ") + m_tool.GetErrorText());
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
        Problem(AtPath(strFailedDir.empty() ? "/" : strFailedDir), ZT("listing stopped: ") + m_tool.GetImageError());
}

// Files on the volume's own structures or past its end read as they are, but the image takes
// no writes: each is a problem.
void CImageChecker::CheckPlacement() {
    const CZOLT_ISO_Interface& image = *m_tool.Image();
    for (const auto& o : image.m_Overlaps) {
        // In Chinese the structure's Chinese name; the English line keeps its own wording.
        const std::string& strOn = ZOLT_CurrentLanguage() == ZOLT_Language::English ? o.strWhat : o.strWhatZh;
        Problem(AtPath(o.strFile), ZT("lies on ") + strOn + ZT(" (sector ") + std::to_string(o.nLba) + ZT("), writes refused"));
    }
    for (const std::string& strFile : image.m_PastVolumeFiles)
        Problem(AtPath(strFile), ZT("runs past the volume's end (") + std::to_string(m_tool.GetSpace().nTotal) +
                                     ZT(" sectors), writes refused"));
}

void CImageChecker::CheckTree() {
    CheckPlacement();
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
            Problem(AtPath(file.strPath), ZT("cannot be read: ") + m_tool.GetImageError());
        nDone += CZOLT_ISO_Base::ExtentsSize(file.extents);
        m_ctx.Progress().Update(nDone, nTotal);
    }
    m_ctx.Progress().Finish();
    Say(std::to_string(m_nFolders) + ZT(" folders, ") + std::to_string(m_files.size()) + ZT(" files checked"));
}

void CImageChecker::CheckSectors() {
    CZOLT_ISO_Interface& image = *m_tool.Image();
    const int64_t nOnDisk = image.SectorCountOnDisk();
    const int64_t nVolume = m_tool.GetSpace().nTotal;
    if (nOnDisk < nVolume)
        Problem({ZT("image file"), {}, {}, {}},
                ZT("holds ") + std::to_string(nOnDisk) + ZT(" sectors, the volume claims ") + std::to_string(nVolume));
    // The store verifies what it keeps: the framing of raw sectors, the blocks of a compressed image.
    CZOLT_SectorStore* pStore = image.Store();
    const int64_t nUnits = pStore ? pStore->VerifyUnits() : 0;
    if (nUnits <= 0) return;
    // Progress in the bytes the units hold (a compressed block's stored length varies).
    const uint64_t nUnitBytes = pStore->Compressed() ? uint64_t(zolt::kSectorData) : uint64_t(zolt::kRawSectorSize);
    m_ctx.Progress().Start();
    // Verified on every core; the results arrive in unit order, so the report reads as before.
    ZOLT_CheckUnits(image, UnitCheckOptions{}, [&](int64_t n, const UnitResult& unit) {
        if (!unit.bRead) {
            Problem(AtUnit(*pStore, n), ZT("cannot be read: ") + unit.strReadError);
        } else if (!unit.faults.empty()) {
            std::string strText = ZT("bad");
            for (size_t i = 0; i < unit.faults.size(); ++i) strText += (i ? ", " : " ") + unit.faults[i];
            Problem(AtUnit(*pStore, n), strText);
        }
        if ((n & 255) == 255) m_ctx.Progress().Update(uint64_t(n + 1) * nUnitBytes, uint64_t(nUnits) * nUnitBytes);
    });
    m_ctx.Progress().Finish();
    if (pStore->Compressed()) {
        m_nBlocksVerified = nUnits;
        Say(std::to_string(nUnits) + ZT(" blocks verified"));
    } else {
        m_nRawVerified = nUnits;
        Say(std::to_string(nUnits) + ZT(" raw sectors verified"));
    }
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
        ctx.Out() << checker.Problems() << (checker.Problems() == 1 ? ZT(" problem found\n") : ZT(" problems found\n"));
        return kCmdFailed;
    }
    ctx.Out() << ZT("no problems found\n");
    return kCmdOk;
}
