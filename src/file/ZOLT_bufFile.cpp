/*
 * Copies between the caller's memory and the buffer at one position shared by reads and writes,
 * stopping at the used length. Close drops the pointer, after which transfers return 0 and Seek
 * and SetFileLength fail.
 */
#include "file/ZOLT_bufFile.h"

#include <cstring>

#include "file/ZOLT_CRC32.h"

CZOLT_bufFile::CZOLT_bufFile(void* pData, uint32_t uLength, bool bCanWrite)
    : m_pData(static_cast<uint8_t*>(pData)), m_uSizeUsed(uLength), m_bCanWrite(bCanWrite && pData) {}

CZOLT_bufFile::~CZOLT_bufFile() { CZOLT_bufFile::Close(); }

uint32_t CZOLT_bufFile::Read(void* pBuf, uint32_t uSize) {
    if (!m_pData || !pBuf || m_uPos >= m_uSizeUsed) return 0;
    // Cannot wrap, as the check above keeps the position below the used length: used 10, position
    // 8, request 5 copies 2.
    const uint32_t n = uSize < m_uSizeUsed - m_uPos ? uSize : m_uSizeUsed - m_uPos;
    if (n) std::memcpy(pBuf, m_pData + m_uPos, n);
    m_uPos += n;
    return n;
}

// Never grows: a write is cut at the end of the buffer.
uint32_t CZOLT_bufFile::Write(const void* pBuf, uint32_t uSize) {
    if (!m_pData || !m_bCanWrite || !pBuf || m_uPos >= m_uSizeUsed) return 0;
    const uint32_t n = uSize < m_uSizeUsed - m_uPos ? uSize : m_uSizeUsed - m_uPos;
    if (n) std::memcpy(m_pData + m_uPos, pBuf, n);
    m_uPos += n;
    return n;
}

// The buffer is borrowed: forget it, free nothing.
void CZOLT_bufFile::Close() {
    m_pData = nullptr;
    m_bCanWrite = false;
}

// A closed file gives 4294967295, not a negative value, so a sign test does not detect it.
int64_t CZOLT_bufFile::GetFileSize() { return m_pData ? int64_t(m_uSizeUsed) : int64_t(0xFFFFFFFFu); }

bool CZOLT_bufFile::SetFileLength(int64_t nLength) {
    // Only shrinking works, and it is final: the used length is also the only record of the limit.
    if (!m_pData || nLength < 0 || nLength > int64_t(m_uSizeUsed)) return false;
    m_uSizeUsed = uint32_t(nLength);
    return true;
}

int64_t CZOLT_bufFile::Tell() { return m_pData ? int64_t(m_uPos) : int64_t(0xFFFFFFFFu); }

bool CZOLT_bufFile::Seek(int64_t nPos) {
    // A position past the end is accepted; transfers there return 0.
    if (!m_pData || nPos < 0 || nPos > int64_t(0xFFFFFFFFu)) return false;
    m_uPos = uint32_t(nPos);
    return true;
}

uint32_t CZOLT_bufFile::GetCRC32() {
    if (!m_pData) return 0;
    return ZOLT_Crc32(m_pData, m_uSizeUsed);
}

bool CZOLT_bufFile::IsOpen() { return m_pData != nullptr; }
bool CZOLT_bufFile::CanRead() { return IsOpen(); }
bool CZOLT_bufFile::CanWrite() { return m_bCanWrite; }
