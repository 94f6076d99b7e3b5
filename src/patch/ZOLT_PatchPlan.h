#pragma once
// A patch file read once: its header and every block header, checked for structure, in file
// order. Applying a patch works from this plan, and anything else that wants to know what a
// patch holds reads it through here.
#include <cstdint>
#include <string>
#include <vector>

#include "patch/ZOLT_PatchFormat.h"

class CZOLT_xFile;

namespace zolt::patch {

// One block as its header describes it; its data stays in the patch file.
struct PlannedBlock {
    int64_t nPos = 0;     // of the block header in the patch file
    std::string strDir;   // "" for the root, else "/A/B"
    std::string strName;
    uint32_t uFileSize = 0;  // of the file the block makes
    uint32_t uOldCrc = 0;  // CRC-32 of the original content, 0 when not recorded
    uint8_t recordTime[7] = {};
    // A version 1.1 patch: the block's data begins with a record head.
    bool bRecordHead = false;
    bool bDelta = false;      // its data is a VCDIFF delta against the original file
    uint32_t uDataSize = 0;   // bytes of data in the patch (after the record head)
    uint32_t uNewCrc = 0;     // of the file the block makes (record heads only)
    uint32_t uOldSize = 0;    // of the original a delta applies to

    int64_t DataPos() const { return nPos + kBlockInfoSize + (bRecordHead ? kRecordHeadSize : 0); }
    std::string ShownPath() const { return strDir + "/" + strName; }
};

struct PatchPlan {
    IsoFilePackHead head{};
    std::vector<PlannedBlock> blocks;
    uint64_t uDataTotal = 0;  // data bytes of all blocks
};

// The header: magic, version, checksum, and a size the file holds. False with the reason.
[[nodiscard]] bool ReadPatchHead(CZOLT_xFile& patchFile, IsoFilePackHead& head, std::string& strError);
// The blocks behind plan.head: every block header intact, with a folder path and a name, the
// blocks tiling the patch as its header says, as many as it says. False with the reason.
[[nodiscard]] bool ReadPatchBlocks(CZOLT_xFile& patchFile, PatchPlan& plan, std::string& strError);
// Both, for a reader that has no image to hold the header against in between.
[[nodiscard]] bool ReadPatchPlan(CZOLT_xFile& patchFile, PatchPlan& plan, std::string& strError);

}  // namespace zolt::patch
