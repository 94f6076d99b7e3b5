#pragma once
// Pass-through file that reports every byte moved through it, so long operations can show
// progress without the image core knowing about it. The inner file is borrowed.
#include <functional>

#include "file/ZOLT_xFile.h"

class CZOLT_ProgressFile : public CZOLT_xFile {
public:
    // fnTick gets the bytes just moved; returning false makes the transfer fail (cancel).
    CZOLT_ProgressFile(CZOLT_xFile& inner, std::function<bool(uint32_t)> fnTick)
        : m_Inner(inner), m_fnTick(std::move(fnTick)) {}

    [[nodiscard]] uint32_t Read(void* pBuf, uint32_t uSize) override { return Count(m_Inner.Read(pBuf, uSize)); }
    [[nodiscard]] uint32_t Write(const void* pBuf, uint32_t uSize) override {
        return Count(m_Inner.Write(pBuf, uSize));
    }
    void Close() override { m_Inner.Close(); }
    int64_t GetFileSize() override { return m_Inner.GetFileSize(); }
    [[nodiscard]] bool SetFileLength(int64_t n) override { return m_Inner.SetFileLength(n); }
    int64_t Tell() override { return m_Inner.Tell(); }
    [[nodiscard]] bool Seek(int64_t n) override { return m_Inner.Seek(n); }
    uint32_t GetCRC32() override { return m_Inner.GetCRC32(); }
    bool IsOpen() override { return m_Inner.IsOpen(); }
    bool CanRead() override { return m_Inner.CanRead(); }
    bool CanWrite() override { return m_Inner.CanWrite(); }
    [[nodiscard]] bool Flush() override { return m_Inner.Flush(); }
    [[nodiscard]] bool Reserve(int64_t n) override { return m_Inner.Reserve(n); }

private:
    uint32_t Count(uint32_t n) { return (n == 0 || !m_fnTick || m_fnTick(n)) ? n : 0; }

    CZOLT_xFile& m_Inner;
    std::function<bool(uint32_t)> m_fnTick;
};
