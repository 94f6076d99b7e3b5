#pragma once
// A file kind for fault sweeps: forwards to another file and, from its Nth read or Nth write
// on (counted from 1), fails (transfers nothing) or writes short (half of what is asked, so a
// caller that retries the rest goes on until a transfer of one byte moves nothing). With no
// fault planned it only counts, which gives the number of calls an operation makes.
#include <cstdint>

#include "file/ZOLT_xFile.h"

namespace zt {

class FaultPlanFile : public CZOLT_xFile {
public:
    enum class Kind { None, FailRead, FailWrite, ShortWrite };

    explicit FaultPlanFile(CZOLT_xFile& inner, Kind kind = Kind::None, int nAt = 0)
        : m_inner(inner), m_kind(kind), m_nAt(nAt) {}

    int reads = 0, writes = 0;
    int64_t bytesWritten = 0;
    bool fired = false;  // whether the planned fault happened

    uint32_t Read(void* pBuf, uint32_t uSize) override {
        ++reads;
        if (m_kind == Kind::FailRead && reads >= m_nAt) {
            fired = true;
            return 0;
        }
        return m_inner.Read(pBuf, uSize);
    }
    uint32_t Write(const void* pBuf, uint32_t uSize) override {
        ++writes;
        if (m_kind == Kind::FailWrite && writes >= m_nAt) {
            fired = true;
            return 0;
        }
        if (m_kind == Kind::ShortWrite && writes >= m_nAt) {
            fired = true;
            uSize /= 2;
            if (uSize == 0) return 0;
        }
        const uint32_t n = m_inner.Write(pBuf, uSize);
        bytesWritten += n;
        return n;
    }
    void Close() override { m_inner.Close(); }
    int64_t GetFileSize() override { return m_inner.GetFileSize(); }
    bool SetFileLength(int64_t n) override { return m_inner.SetFileLength(n); }
    int64_t Tell() override { return m_inner.Tell(); }
    bool Seek(int64_t nPos) override { return m_inner.Seek(nPos); }
    uint32_t GetCRC32() override { return m_inner.GetCRC32(); }
    bool IsOpen() override { return m_inner.IsOpen(); }
    bool CanRead() override { return m_inner.CanRead(); }
    bool CanWrite() override { return m_inner.CanWrite(); }

private:
    CZOLT_xFile& m_inner;
    Kind m_kind;
    int m_nAt;
};

}  // namespace zt
