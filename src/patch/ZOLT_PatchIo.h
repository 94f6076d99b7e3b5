#pragma once
// Reading file content of an image in the pieces patch creation and checking use.
#include <cstdint>

#include "iso/ZOLT_ISO_BASE.h"

namespace zolt::patch {

// Patch creation reads both images in pieces of this size and uses each piece right after it is
// read, while the two pieces are still in the processor core's own cache. Two 512 KiB buffers
// (1 MiB) may not fit there, and the bytes then go out to memory between the read and the
// comparison: such reads were seen at 2 GB/s on a busy machine, a quarter of cat's 128 KiB reads.
// Whole sectors, so that a piece is read straight into its buffer.
inline constexpr uint32_t kReadPiece = 128 * 1024;
static_assert(kReadPiece % kSectorData == 0);

// Copies uLen bytes of the file `ent`, from byte uOffset, into pBuf. False on a read failure,
// with the image core's reason in its m_strLastError.
[[nodiscard]] bool ReadFileChunk(CZOLT_ISO_Base& iso, const DirEnt& ent, uint32_t uOffset, uint32_t uLen,
                                 uint8_t* pBuf);

}  // namespace zolt::patch
