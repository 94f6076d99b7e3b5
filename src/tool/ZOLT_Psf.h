#pragma once
// Reading PSF key/value files (PSP_GAME/PARAM.SFO). The parser takes any bytes: every offset
// and length is checked against the buffer before it is used, and a damaged file is refused
// with a one-line reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PsfEntry {
    enum class Kind { Text, Integer, Other };
    std::string strKey;
    Kind kind = Kind::Other;
    std::string strText;  // Text: the value up to its terminator
    uint32_t uValue = 0;  // Integer
    uint16_t uFormat = 0;
    uint32_t uLength = 0;  // bytes of the value in use
};

struct PsfFile {
    uint32_t uVersion = 0;
    std::vector<PsfEntry> entries;  // in index order

    // The first entry with this key, or null.
    const PsfEntry* Find(const std::string& strKey) const;
    // A text value, or "" when the key is missing or not text.
    std::string Text(const std::string& strKey) const;
};

// False, with the reason in strError, when the bytes are not a sound PSF file.
[[nodiscard]] bool ZOLT_ParsePsf(const uint8_t* pData, size_t nSize, PsfFile& out, std::string& strError);
