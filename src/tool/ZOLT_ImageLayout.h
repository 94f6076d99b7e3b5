#pragma once
// Where everything of the open image lies: one extent per file and folder, the sectors the
// image keeps for itself (system area, volume descriptors, path tables) and the free runs of
// the sector map, sorted by first sector. What the window draws as its bar of sectors.
#include <cstdint>
#include <string>
#include <vector>

class CUmdTool;

// kSystem: used in the sector map, held by no file or folder.
enum class ExtentKind : uint8_t { kSystem, kFolder, kFile, kFree };

struct ImageExtent {
    uint32_t nLba = 0;
    uint32_t nCount = 0;  // sectors, never 0 (empty files take none and are left out)
    ExtentKind kind = ExtentKind::kFree;
    // "/PSP_GAME/PARAM.SFO", names as stored; "/" for the root; empty for system and free.
    std::string strPath;
};

struct ImageLayout {
    uint32_t nTotal = 0;  // sectors of the volume
    std::vector<ImageExtent> extents;

    // The extent holding sector nLba, or null (a sector no extent covers).
    const ImageExtent* At(uint32_t nLba) const;
};

// Walks the open image's tree. False, with the reason in strError, when no image is open or a
// folder cannot be read; neither the tool's text nor the image's last reason changes.
[[nodiscard]] bool ZOLT_ReadImageLayout(CUmdTool& tool, ImageLayout& out, std::string& strError);
