#include "file/ZOLT_memFile.h"

#include <cstdlib>
#include <cstring>

#include "file/ZOLT_bufFile.h"

namespace {
constexpr uint64_t kLimit = 0xFFFFFFFFu;  // positions and lengths are 32-bit
}

CZOLT_memFile::CZOLT_memFile(uint32_t uGrowStep) : m_uGrowStep(uGrowStep ? uGrowStep : 2048) {}

CZOLT_memFile::~CZOLT_memFile() { CZOLT_memFile::Close(); }

uint32_t CZOLT_memFile::Read(void* pBuf, uint32_t uSize) {
    if (!pBuf || !uSize || m_uPos >= m_uSizeUsed || uint64_t(m_uPos) + uSize > kLimit) return 0;
    const uint32_t n = uSize < m_uSizeUsed - m_uPos ? uSize : m_uSizeUsed - m_uPos;
    std::memcpy(pBuf, m_pData + m_uPos, n);
    m_uPos += n;
    return n;
}

// Growth keeps the capacity a multiple of the growth step. A gap left by seeking past the end
// reads as zeros, like a hole in a disk file, rather than as whatever the heap held.
uint32_t CZOLT_memFile::Write(const void* pBuf, uint32_t uSize) {
    if (!pBuf || !uSize || uint64_t(m_uPos) + uSize > kLimit) return 0;
    const uint32_t uEnd = m_uPos + uSize;
    if (uEnd > m_uSizeUsed) {
        const uint64_t uNewCap = (uint64_t(uEnd) + m_uGrowStep - 1) / m_uGrowStep * m_uGrowStep;
        if (uNewCap > kLimit) return 0;
        if (uNewCap != m_uCapacity) {
            auto* p = static_cast<uint8_t*>(std::realloc(m_pData, size_t(uNewCap)));
            if (!p) return 0;
            m_pData = p;
            m_uCapacity = uint32_t(uNewCap);
        }
        if (m_uPos > m_uSizeUsed) std::memset(m_pData + m_uSizeUsed, 0, m_uPos - m_uSizeUsed);
    }
    std::memcpy(m_pData + m_uPos, pBuf, uSize);
    m_uPos = uEnd;
    if (uEnd > m_uSizeUsed) m_uSizeUsed = uEnd;
    return uSize;
}

void CZOLT_memFile::Close() {
    std::free(m_pData);
    m_pData = nullptr;
    m_uPos = 0;
    m_uSizeUsed = 0;
    m_uCapacity = 0;
}

int64_t CZOLT_memFile::GetFileSize() { return m_uSizeUsed; }

// Sets the buffer to exactly nLength bytes; new bytes are zero. Position follows to the end.
bool CZOLT_memFile::SetFileLength(int64_t nLength) {
    if (nLength == 0) {
        Close();
        return true;
    }
    if (nLength < 0 || uint64_t(nLength) >= kLimit) return false;
    auto* p = static_cast<uint8_t*>(std::realloc(m_pData, size_t(nLength)));
    if (!p) return false;
    if (uint32_t(nLength) > m_uSizeUsed) std::memset(p + m_uSizeUsed, 0, uint32_t(nLength) - m_uSizeUsed);
    m_pData = p;
    m_uSizeUsed = m_uCapacity = m_uPos = uint32_t(nLength);
    return true;
}

// The real position, also before the first write: the next Write lands exactly there.
int64_t CZOLT_memFile::Tell() { return m_uPos; }

bool CZOLT_memFile::Seek(int64_t nPos) {
    if (nPos < 0 || uint64_t(nPos) > kLimit) return false;
    m_uPos = uint32_t(nPos);
    return true;
}

uint32_t CZOLT_memFile::GetCRC32() {
    if (!m_pData) return 0;
    CZOLT_bufFile view(m_pData, m_uSizeUsed, false);
    return view.GetCRC32();
}

bool CZOLT_memFile::IsOpen() { return true; }
bool CZOLT_memFile::CanRead() { return true; }
bool CZOLT_memFile::CanWrite() { return true; }
