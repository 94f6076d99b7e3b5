#pragma once
// What one line of a write plan does to its extent, for the texts of the console and the window.
#include <cstdint>

#include "tool/UmdTool.h"

enum class EPlanKind {
    kNewFile,
    kStays,           // same first sector, same sector count
    kGrowsInPlace,    // same first sector, more sectors
    kShrinksInPlace,  // same first sector, fewer sectors
    kMoves,           // another first sector
    kNewFolder,
    kFolderGrowsInPlace,
    kFolderMoves,
};

// Sectors an extent of nSize bytes claims; a new empty file claims one.
uint32_t ZOLT_ExtentSectors(uint32_t nSize, bool bNew);

EPlanKind ZOLT_PlanKind(const CUmdTool::PlanLine& line);
