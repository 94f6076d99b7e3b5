#include "console/CommandDryRun.h"

#include <ostream>

#include "console/CommandContext.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_PlanKind.h"

namespace {

const char* KindText(EPlanKind kind) {
    switch (kind) {
    case EPlanKind::kNewFile: return "new";
    case EPlanKind::kStays: return "stays";
    case EPlanKind::kGrowsInPlace: return "grows in place";
    case EPlanKind::kShrinksInPlace: return "shrinks in place";
    case EPlanKind::kMoves: return "moves";
    case EPlanKind::kNewFolder: return "new";
    case EPlanKind::kFolderGrowsInPlace: return "grows in place";
    case EPlanKind::kFolderMoves: return "moves";
    }
    return "";
}

std::string Extent(uint32_t nLba, uint32_t nSize) {
    return "sector " + std::to_string(nLba) + ", " + std::to_string(nSize) + " bytes";
}

// "file /A/B.BIN moves: sector 30, 100 bytes -> sector 400, 5000 bytes"; new files and folders
// show their new extent only.
std::string LineText(const CUmdTool::PlanLine& line) {
    using Kind = CZOLT_ISO_Base::WriteEvent::Kind;
    const EPlanKind kind = ZOLT_PlanKind(line);
    const bool bFolder = line.ev.kind != Kind::kFile;
    const bool bNew = kind == EPlanKind::kNewFile || kind == EPlanKind::kNewFolder;
    std::string strText = (bFolder ? "folder " : "file ") + ZOLT_Printable(line.strPath) + " " + KindText(kind) + ": ";
    if (!bNew) strText += Extent(line.ev.nOldLba, line.ev.nOldSize) + " -> ";
    return strText + Extent(line.ev.nNewLba, line.ev.nNewSize);
}

// The plan as one JSON document: the same lines and figures, numbers as numbers.
std::string PlanJson(const CUmdTool::WritePlan& plan) {
    using Kind = CZOLT_ISO_Base::WriteEvent::Kind;
    CJsonWriter json;
    json.BeginObject().Key("lines").BeginArray();
    for (const CUmdTool::PlanLine& line : plan.lines) {
        const EPlanKind kind = ZOLT_PlanKind(line);
        const bool bNew = kind == EPlanKind::kNewFile || kind == EPlanKind::kNewFolder;
        json.BeginObject()
            .Member("what", line.ev.kind != Kind::kFile ? "folder" : "file")
            .Member("path", line.strPath)
            .Member("plan", KindText(kind));
        if (bNew)
            json.MemberNull("old_lba").MemberNull("old_size");
        else
            json.Member("old_lba", uint64_t(line.ev.nOldLba)).Member("old_size", uint64_t(line.ev.nOldSize));
        json.Member("new_lba", uint64_t(line.ev.nNewLba)).Member("new_size", uint64_t(line.ev.nNewSize)).EndObject();
    }
    json.EndArray()
        .Member("image_grows_by", uint64_t(plan.nGrowBy))
        .Member("total_sectors", uint64_t(plan.spaceAfter.nTotal))
        .Member("free_sectors", uint64_t(plan.spaceAfter.nFree))
        .Member("free_runs", uint64_t(plan.spaceAfter.nFreeRuns))
        .Member("largest_free_run", uint64_t(plan.spaceAfter.nLargestRun));
    // Every image has the member: null when its sectors are stored plain.
    if (plan.strStore.empty()) json.MemberNull("stored");
    if (!plan.strStore.empty()) {
        json.Key("stored").BeginObject().Member("container", plan.strStore).Member("blocks", plan.stored.nBlocks);
        json.Member("in_place", plan.stored.bInPlace);
        if (plan.stored.bInPlace)
            json.MemberNull("from_block");
        else
            json.Member("from_block", plan.stored.nFromBlock);
        json.Member("bytes", plan.stored.nBytes).EndObject();
    }
    json.EndObject();
    return json.Text();
}

// "stored: CSO v1, 3 blocks rewritten in place", or where the blocks from one on are rewritten.
std::string StoredText(const CUmdTool::WritePlan& plan) {
    const CZOLT_BlockStore::Way& w = plan.stored;
    std::string s = "stored: " + plan.strStore + ", " + std::to_string(w.nBlocks) + " blocks ";
    if (w.bInPlace) return s + "rewritten in place";
    return s + "packed anew, every block from block " + std::to_string(w.nFromBlock) + " on rewritten (" +
           std::to_string(w.nBytes) + " bytes)";
}

}  // namespace

int ZOLT_PrintDryRun(CCommandContext& ctx, CUmdTool& tool, const std::function<bool()>& fnWrite,
                     const std::string& strFailHead) {
    CUmdTool::WritePlan plan;
    if (!tool.DryRun(fnWrite, plan)) return ctx.FailTool(tool, ZT("dry run failed"));
    ctx.Progress().Finish();
    if (!plan.bOk) {
        if (!strFailHead.empty()) return ctx.Fail(strFailHead + plan.strError);
        tool.SetError(plan.strError);
        return ctx.FailTool(tool, ZT("the operation would fail"));
    }
    std::ostream& out = ctx.Out();
    if (ctx.Json()) {
        out << PlanJson(plan) << '\n';
        return kCmdOk;
    }
    for (const CUmdTool::PlanLine& line : plan.lines) out << LineText(line) << '\n';
    // The same wording as info's figures.
    out << "image grows by: " << plan.nGrowBy << " sectors\n"
        << "total sectors: " << plan.spaceAfter.nTotal << '\n'
        << "free sectors: " << plan.spaceAfter.nFree << '\n'
        << "free runs: " << plan.spaceAfter.nFreeRuns << '\n'
        << "largest free run: " << plan.spaceAfter.nLargestRun << '\n';
    if (!plan.strStore.empty()) out << StoredText(plan) << '\n';
    return kCmdOk;
}
