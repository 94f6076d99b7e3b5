/*
 * Serves reads from a byte range of a borrowed source by adding the window's base to a position of
 * its own. Init checks the range and attaches the source, Read seeks and reads through it, and
 * writing or resizing is refused.
 */
#include "file/ZOLT_TempMapFile.h"

bool CZOLT_TempMapFile::Init(CZOLT_xFile* pSource, int64_t nOffset, int64_t nLength) {
    // Detaches first, so a failed Init leaves the window closed instead of on its former source.
    Close();
    if (!pSource || !pSource->IsOpen()) return false;
    const int64_t nSize = pSource->GetFileSize();
    // Subtracts instead of adding offset and length, which could overflow: size 100 and offset 60
    // allow lengths up to 40.
    if (nSize < 0 || nOffset < 0 || nOffset > nSize || nLength < 0 || nLength > nSize - nOffset) return false;
    (void)pSource->Seek(nOffset);
    m_pSource = pSource;
    m_nBase = nOffset;
    m_nLength = nLength;
    m_nPos = 0;
    return true;
}

// Repositions the source on every read: other users may move it between two reads.
uint32_t CZOLT_TempMapFile::Read(void* pBuf, uint32_t uSize) {
    if (!IsOpen() || m_nPos < 0 || m_nPos >= m_nLength) return 0;
    if (!m_pSource->Seek(m_nBase + m_nPos)) return 0;
    const int64_t nLeft = m_nLength - m_nPos;
    // Cut at the window's end: length 100, position 90, request 20 reads 10.
    const uint32_t n = int64_t(uSize) < nLeft ? uSize : uint32_t(nLeft);
    const uint32_t nRead = m_pSource->Read(pBuf, n);
    m_nPos += nRead;
    return nRead;
}

uint32_t CZOLT_TempMapFile::Write(const void*, uint32_t) { return 0; }

void CZOLT_TempMapFile::Close() {
    m_pSource = nullptr;
    m_nBase = 0;
    m_nLength = 0;
    m_nPos = 0;
}

int64_t CZOLT_TempMapFile::GetFileSize() { return m_nLength; }
bool CZOLT_TempMapFile::SetFileLength(int64_t) { return false; }
int64_t CZOLT_TempMapFile::Tell() { return m_nPos; }

// No range check: a read outside the window simply returns 0.
bool CZOLT_TempMapFile::Seek(int64_t nPos) {
    m_nPos = nPos;
    return true;
}

uint32_t CZOLT_TempMapFile::GetCRC32() { return 0; }
bool CZOLT_TempMapFile::IsOpen() { return m_pSource && m_pSource->IsOpen(); }
bool CZOLT_TempMapFile::CanRead() { return true; }
bool CZOLT_TempMapFile::CanWrite() { return false; }
