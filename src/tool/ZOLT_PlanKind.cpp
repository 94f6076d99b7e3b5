/*
 * Sorts one line of a write plan by comparing first sectors and, for a file that stays put, the
 * sectors its old and new sizes claim.
 */
#include "tool/ZOLT_PlanKind.h"

uint32_t ZOLT_ExtentSectors(uint32_t nSize, bool bNew) {
    // Rounds up: 2048 bytes give 1, 2049 give 2. The sum is 64-bit because a size near 4 GiB plus
    // 2047 would wrap.
    const uint32_t nSectors = uint32_t((uint64_t(nSize) + 2047) / 2048);
    return nSectors == 0 && bNew ? 1 : nSectors;
}

EPlanKind ZOLT_PlanKind(const CUmdTool::PlanLine& line) {
    using Kind = CZOLT_ISO_Base::WriteEvent::Kind;
    const CZOLT_ISO_Base::WriteEvent& ev = line.ev;
    if (ev.kind == Kind::kNewFolder) return EPlanKind::kNewFolder;
    if (ev.kind == Kind::kFolderGrowth)
        return ev.nOldLba == ev.nNewLba ? EPlanKind::kFolderGrowsInPlace : EPlanKind::kFolderMoves;
    if (ev.bNew) return EPlanKind::kNewFile;
    if (ev.nOldLba != ev.nNewLba) return EPlanKind::kMoves;
    const uint32_t nOld = ZOLT_ExtentSectors(ev.nOldSize, false);
    const uint32_t nNew = ZOLT_ExtentSectors(ev.nNewSize, false);
    if (nNew > nOld) return EPlanKind::kGrowsInPlace;
    if (nNew < nOld) return EPlanKind::kShrinksInPlace;
    return EPlanKind::kStays;
}
