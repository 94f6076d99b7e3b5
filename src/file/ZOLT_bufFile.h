/*
 * Lets code written for the file interface work on memory the caller already has. The memory must
 * stay valid until Close or destruction, since the object keeps only a pointer to it.
 */
#pragma once
// A caller-owned fixed buffer seen as a file (borrowed: never freed or reallocated).
#include "file/ZOLT_xFile.h"

class CZOLT_bufFile : public CZOLT_xFile {
public:
    CZOLT_bufFile(void* pData, uint32_t uLength, bool bCanWrite);
    ~CZOLT_bufFile() override;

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

    uint8_t* m_pData;
    uint32_t m_uPos = 0;
    // Both the reported length and the limit for transfers.
    uint32_t m_uSizeUsed;
    bool m_bCanWrite;
};
