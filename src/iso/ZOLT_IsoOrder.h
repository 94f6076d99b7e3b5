#pragma once
// ECMA-119 9.3: the order of a folder's records. After "." and "..", by file name, then by
// extension (each compared as if the shorter were padded with blanks), then by version number,
// highest first. A folder's identifier is all name. Path tables order folder names the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

// <0, 0 or >0 as a sorts before, with or after b, the shorter padded with blanks (0x20).
inline int ZOLT_ComparePadded(std::string_view a, std::string_view b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t ca = i < a.size() ? uint8_t(a[i]) : 0x20;
        const uint8_t cb = i < b.size() ? uint8_t(b[i]) : 0x20;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

struct ZOLT_IdentifierParts {
    std::string_view name, ext;
    uint64_t nVersion = 0;  // 0 when the identifier carries none
};

inline ZOLT_IdentifierParts ZOLT_SplitIdentifier(std::string_view id, bool bDir) {
    ZOLT_IdentifierParts parts;
    if (bDir) {
        parts.name = id;
        return parts;
    }
    const size_t nSemi = id.find(';');
    if (nSemi != std::string_view::npos) {
        for (char c : id.substr(nSemi + 1))
            if (c >= '0' && c <= '9' && parts.nVersion < UINT32_MAX) parts.nVersion = parts.nVersion * 10 + uint64_t(c - '0');
        id = id.substr(0, nSemi);
    }
    const size_t nDot = id.find('.');
    parts.name = id.substr(0, nDot);
    if (nDot != std::string_view::npos) parts.ext = id.substr(nDot + 1);
    return parts;
}

// Whether the record a (stored identifier, folder or not) sorts before the record b.
inline bool ZOLT_RecordLess(std::string_view a, bool bADir, std::string_view b, bool bBDir) {
    const ZOLT_IdentifierParts pa = ZOLT_SplitIdentifier(a, bADir), pb = ZOLT_SplitIdentifier(b, bBDir);
    if (const int c = ZOLT_ComparePadded(pa.name, pb.name)) return c < 0;
    if (const int c = ZOLT_ComparePadded(pa.ext, pb.ext)) return c < 0;
    return pa.nVersion > pb.nVersion;
}
