#include "console/CommandDryRun.h"

#include <ostream>

#include "console/CommandContext.h"
#include "console/Commands.h"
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

}  // namespace

int ZOLT_PrintDryRun(CCommandContext& ctx, CUmdTool& tool, const std::function<bool()>& fnWrite,
                     const std::string& strFailHead) {
    CUmdTool::WritePlan plan;
    if (!tool.DryRun(fnWrite, plan)) return ctx.FailTool(tool, "dry run failed");
    ctx.Progress().Finish();
    if (!plan.bOk) {
        if (!strFailHead.empty()) return ctx.Fail(strFailHead + plan.strError);
        tool.SetError(plan.strError);
        return ctx.FailTool(tool, "the operation would fail");
    }
    std::ostream& out = ctx.Out();
    for (const CUmdTool::PlanLine& line : plan.lines) out << LineText(line) << '\n';
    // The same wording as info's figures.
    out << "image grows by: " << plan.nGrowBy << " sectors\n"
        << "total sectors: " << plan.spaceAfter.nTotal << '\n'
        << "free sectors: " << plan.spaceAfter.nFree << '\n'
        << "free runs: " << plan.spaceAfter.nFreeRuns << '\n'
        << "largest free run: " << plan.spaceAfter.nLargestRun << '\n';
    return kCmdOk;
}
