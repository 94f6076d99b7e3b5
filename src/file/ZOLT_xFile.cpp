#include "file/ZOLT_xFile.h"

#include <vector>

// Code units go out little-endian whatever the host's byte order, in one Write.
bool CZOLT_xFile::WriteStrW(std::u16string_view text) {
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
    return nBytes <= nSize || SetFileLength(nBytes);
}
