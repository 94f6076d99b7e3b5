/*
 * Builds shared helpers on the interface's virtual calls. ReadAt and WriteAt move the file's
 * position and repeat short transfers until the request is complete; on failure, part of it may
 * already be transferred.
 */
#include "file/ZOLT_xFile.h"

#include <vector>

// Code units go out little-endian whatever the host's byte order, in one Write.
bool CZOLT_xFile::WriteStrW(std::u16string_view text) {
    // Keeps the byte count within 32 bits: 2^31 units would make 2^32 bytes, which the cast below
    // turns into 0.
    if (text.size() >= (size_t(1) << 31)) return false;
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return Write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

bool CZOLT_xFile::Reserve(int64_t nBytes) {
    const int64_t nSize = GetFileSize();
    if (nSize < 0 || nBytes < 0) return false;
    // Never shrinks: a file already long enough is left alone.
    return nBytes <= nSize || SetFileLength(nBytes);
}

bool CZOLT_xFile::ReadAt(int64_t nPos, void* pBuf, uint32_t uSize) {
    if (!Seek(nPos)) return false;
    auto* p = static_cast<uint8_t*>(pBuf);
    for (uint32_t uDone = 0; uDone < uSize;) {
        const uint32_t n = Read(p + uDone, uSize - uDone);
        // Without this exit, a transfer that moves nothing would loop forever.
        if (n == 0) return false;
        uDone += n;
    }
    return true;
}

bool CZOLT_xFile::WriteAt(int64_t nPos, const void* pBuf, uint32_t uSize) {
    if (!Seek(nPos)) return false;
    const auto* p = static_cast<const uint8_t*>(pBuf);
    for (uint32_t uDone = 0; uDone < uSize;) {
        const uint32_t n = Write(p + uDone, uSize - uDone);
        if (n == 0) return false;
        uDone += n;
    }
    return true;
}
