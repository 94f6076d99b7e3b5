#pragma once
// Reading file content of an image in the large pieces patch creation and checking use.
#include <cstdint>

#include "iso/ZOLT_ISO_BASE.h"

namespace zolt::patch {

// Copies uLen bytes of the file `ent`, from byte uOffset, into pBuf. False on a read failure,
// with the image core's reason in its m_strLastError.
[[nodiscard]] bool ReadFileChunk(CZOLT_ISO_Base& iso, const DirEnt& ent, uint32_t uOffset, uint32_t uLen,
                                 uint8_t* pBuf);

}  // namespace zolt::patch
