#include "ui/logic/WritePlanText.h"

#include "file/ZOLT_Lang.h"
#include "tool/ZOLT_PlanKind.h"
#include "ui/logic/UiTexts.h"

namespace {

std::string LineText(const CUmdTool::PlanLine& line) {
    const CZOLT_ISO_Base::WriteEvent& ev = line.ev;
    const char* pPath = line.strPath.c_str();
    switch (ZOLT_PlanKind(line)) {
    case EPlanKind::kNewFile: return ZOLT_Format(ZT("新文件 %s: LBA %u, %u字节"), pPath, ev.nNewLba, ev.nNewSize);
    case EPlanKind::kNewFolder: return ZOLT_Format(ZT("新文件夹 %s: LBA %u"), pPath, ev.nNewLba);
    case EPlanKind::kStays: return ZOLT_Format(ZT("%s 原位写入: LBA %u, %u→%u字节"), pPath, ev.nNewLba, ev.nOldSize, ev.nNewSize);
    case EPlanKind::kGrowsInPlace:
        return ZOLT_Format(ZT("%s 原位扩大: LBA %u, %u→%u字节"), pPath, ev.nNewLba, ev.nOldSize, ev.nNewSize);
    case EPlanKind::kShrinksInPlace:
        return ZOLT_Format(ZT("%s 原位缩小: LBA %u, %u→%u字节"), pPath, ev.nNewLba, ev.nOldSize, ev.nNewSize);
    case EPlanKind::kMoves:
        return ZOLT_Format(ZT("%s 移动: LBA %u→%u, %u→%u字节"), pPath, ev.nOldLba, ev.nNewLba, ev.nOldSize, ev.nNewSize);
    case EPlanKind::kFolderGrowsInPlace:
        return ZOLT_Format(ZT("文件夹 %s 原位扩大: LBA %u, %u→%u字节"), pPath, ev.nNewLba, ev.nOldSize, ev.nNewSize);
    case EPlanKind::kFolderMoves:
        return ZOLT_Format(ZT("文件夹 %s 移动: LBA %u→%u, %u→%u字节"), pPath, ev.nOldLba, ev.nNewLba, ev.nOldSize,
                           ev.nNewSize);
    }
    return {};
}

}  // namespace

std::string ZOLT_PlanQuestion(const CUmdTool::WritePlan& plan) {
    std::string strText = ZT("将要写入:\r\n");
    for (size_t i = 0; i < plan.lines.size() && i < kPlanLinesShown; ++i) strText += LineText(plan.lines[i]) + "\r\n";
    if (plan.lines.size() > kPlanLinesShown)
        strText += ZOLT_Format(ZT("…等 %zu 项\r\n"), plan.lines.size());
    if (plan.lines.empty()) strText += ZT("(没有要写入的文件)\r\n");
    if (plan.nGrowBy != 0) strText += ZOLT_Format(ZT("ISO将扩容 %lld 个LBA\r\n"), static_cast<long long>(plan.nGrowBy));
    const SpaceStat& s = plan.spaceAfter;
    strText += ZOLT_Format(ZT("写入后 LBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , 最大的空闲LBA block为: %u\r\n"),
                           s.nTotal, s.nFree, s.nFreeRuns, s.nLargestRun);
    return strText + ZT("\r\n是否继续?");
}
