#pragma once
// A file kind for tests that forwards to another file, counts the calls and can fail: once
// its read or write budget (in bytes) is spent, every further transfer returns 0; a transfer
// that crosses the budget moves only the bytes left. Put it in front of an image object's
// m_pIo to show that an interrupted write reports failure.
#include <cstdint>

#include "file/ZOLT_xFile.h"

namespace zt {

class FaultyFile : public CZOLT_xFile {
public:
    explicit FaultyFile(CZOLT_xFile& inner) : m_inner(inner) {}

    int64_t readBudget = -1;   // -1: unlimited
    int64_t writeBudget = -1;  // -1: unlimited
    bool failSeek = false;
    int seeks = 0, reads = 0, writes = 0;

    uint32_t Read(void* pBuf, uint32_t uSize) override {
        ++reads;
        const uint32_t n = Allowed(readBudget, uSize);
        const uint32_t got = n ? m_inner.Read(pBuf, n) : 0;
        if (readBudget >= 0) readBudget -= got;
        return got;
    }
    uint32_t Write(const void* pBuf, uint32_t uSize) override {
        ++writes;
        const uint32_t n = Allowed(writeBudget, uSize);
        const uint32_t put = n ? m_inner.Write(pBuf, n) : 0;
        if (writeBudget >= 0) writeBudget -= put;
        return put;
    }
    void Close() override { m_inner.Close(); }
    int64_t GetFileSize() override { return m_inner.GetFileSize(); }
    bool SetFileLength(int64_t n) override { return m_inner.SetFileLength(n); }
    int64_t Tell() override { return m_inner.Tell(); }
    bool Seek(int64_t nPos) override {
        ++seeks;
        return !failSeek && m_inner.Seek(nPos);
    }
    uint32_t GetCRC32() override { return m_inner.GetCRC32(); }
    bool IsOpen() override { return m_inner.IsOpen(); }
    bool CanRead() override { return m_inner.CanRead(); }
    bool CanWrite() override { return m_inner.CanWrite(); }
    bool Flush() override { return m_inner.Flush(); }
    bool Reserve(int64_t n) override { return m_inner.Reserve(n); }

private:
    static uint32_t Allowed(int64_t budget, uint32_t uSize) {
        if (budget < 0) return uSize;
        return budget < int64_t(uSize) ? uint32_t(budget) : uSize;
    }
    CZOLT_xFile& m_inner;
};

}  // namespace zt
