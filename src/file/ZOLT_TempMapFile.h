/*
 * Presents part of another file as a file of its own, with position 0 at the range's start.
 * Nothing can be read until Init succeeds.
 */
#pragma once
// Read-only window onto a byte range of another open file (borrowed, never closed here).
#include "file/ZOLT_xFile.h"

class CZOLT_TempMapFile : public CZOLT_xFile {
public:
    CZOLT_TempMapFile() = default;
    [[nodiscard]] bool Init(CZOLT_xFile* pSource, int64_t nOffset, int64_t nLength);

    [[nodiscard]] uint32_t Read(void* pBuf, uint32_t uSize) override;
    [[nodiscard]] uint32_t Write(const void* pBuf, uint32_t uSize) override;
    void Close() override;
    int64_t GetFileSize() override;
    [[nodiscard]] bool SetFileLength(int64_t nLength) override;
    int64_t Tell() override;
    [[nodiscard]] bool Seek(int64_t nPos) override;
    uint32_t GetCRC32() override;
    bool IsOpen() override;
    bool CanRead() override;
    bool CanWrite() override;

    // Null while detached; the source must outlive the window's use, since Read and IsOpen call
    // through it.
    CZOLT_xFile* m_pSource = nullptr;
    int64_t m_nBase = 0;
    int64_t m_nLength = 0;
    // Relative to m_nBase, and possibly outside the window after a Seek.
    int64_t m_nPos = 0;
};
