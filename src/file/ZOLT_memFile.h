/*
 * Keeps a file's content in one heap block that Write enlarges on demand. Close frees the block
 * and empties the file, yet the object still counts as open and can be written again.
 */
#pragma once
// Growable memory file that owns its buffer.
#include "file/ZOLT_xFile.h"

class CZOLT_memFile : public CZOLT_xFile {
public:
    explicit CZOLT_memFile(uint32_t uGrowStep = 2048);
    ~CZOLT_memFile() override;
    CZOLT_memFile(const CZOLT_memFile&) = delete;
    CZOLT_memFile& operator=(const CZOLT_memFile&) = delete;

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

    // Null after construction or Close; growth, SetFileLength and Close can invalidate the
    // pointer, so fetch it again afterwards.
    const uint8_t* Data() const { return m_pData; }
    uint32_t Capacity() const { return m_uCapacity; }

    uint8_t* m_pData = nullptr;
    uint32_t m_uPos = 0;
    uint32_t m_uSizeUsed = 0;
    uint32_t m_uCapacity = 0;
    // Write rounds capacity up to a multiple of this: step 2048, end 2049 gives 4096.
    uint32_t m_uGrowStep;
};
