#include "patch/ZOLT_PatchIo.h"

#include <cstring>

#include "file/ZOLT_bufFile.h"

namespace zolt::patch {

bool ReadFileChunk(CZOLT_ISO_Base& iso, const DirEnt& ent, uint32_t uOffset, uint32_t uLen, uint8_t* pBuf) {
    // Whole sectors go straight into the caller's buffer, without the copy through a file
    // object; comparing two images is bound by how often each byte is moved.
    const uint32_t uFull = uLen / kSectorData, uTail = uLen % kSectorData;
    const int64_t nLba = int64_t(ent.Lba()) + uOffset / kSectorData;
    if (uOffset % kSectorData == 0 && uint64_t(uOffset) + uLen <= ent.Size() &&
        nLba + uFull + (uTail ? 1 : 0) <= int64_t(INT32_MAX) + 1 &&
        (uFull == 0 || iso.ReadSectors(int32_t(nLba), uFull, pBuf))) {
        if (uTail == 0) return true;
        uint8_t last[kSectorData];
        if (iso.ReadSectors(int32_t(nLba + uFull), 1, last)) {
            memcpy(pBuf + size_t(uFull) * kSectorData, last, uTail);
            return true;
        }
    }
    // Anything else, and any failure, takes the image core's own path, which gives the reason.
    CZOLT_bufFile out(pBuf, uLen, true);
    return iso.ReadFile(ent, out, uLen, uOffset);
}

}  // namespace zolt::patch
