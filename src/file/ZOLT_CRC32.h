#pragma once
// The standard CRC-32 (ISO-HDLC / IEEE 802.3 / zlib): reflected, polynomial 0xEDB88320.
#include <cstdint>

class _m_CRC32 {
public:
    _m_CRC32();
    virtual ~_m_CRC32();
    void Init();
    // Folds the bytes in and returns the CRC of everything fed since Init.
    uint32_t Update(const void* pData, uint32_t uSize);

    uint32_t m_uState;
};

// One-shot CRC-32 of a buffer.
uint32_t ZOLT_Crc32(const void* pData, uint64_t uSize);
