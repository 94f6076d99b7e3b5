#pragma once
// An image file that fails on purpose: put in front of an image object's file (m_pIo) to see
// what a failing disk leaves behind.
#include <cstdint>

#include "file/ZOLT_File.h"

namespace zt {

// Forwards to the image file but fails reads or writes that touch [from, to).
class FailingIo : public CZOLT_xFile {
public:
    FailingIo(CZOLT_File& f, int64_t from, int64_t to, bool bReads, bool bWrites)
        : m_f(f), m_from(from), m_to(to), m_bReads(bReads), m_bWrites(bWrites) {}
    // Reads of the range that still succeed before the failures start.
    int readsBeforeFailing = 0;

    uint32_t Read(void* p, uint32_t n) override {
        if (m_bReads && Hits(n) && readsBeforeFailing-- <= 0) return 0;
        const uint32_t r = m_f.Read(p, n);
        m_pos += r;
        return r;
    }
    uint32_t Write(const void* p, uint32_t n) override {
        if (m_bWrites && Hits(n)) return 0;
        const uint32_t r = m_f.Write(p, n);
        m_pos += r;
        return r;
    }
    void Close() override { m_f.Close(); }
    int64_t GetFileSize() override { return m_f.GetFileSize(); }
    bool SetFileLength(int64_t n) override { return m_f.SetFileLength(n); }
    int64_t Tell() override { return m_pos; }
    bool Seek(int64_t p) override {
        m_pos = p;
        return m_f.Seek(p);
    }
    uint32_t GetCRC32() override { return m_f.GetCRC32(); }
    bool IsOpen() override { return m_f.IsOpen(); }
    bool CanRead() override { return m_f.CanRead(); }
    bool CanWrite() override { return m_f.CanWrite(); }
    bool Flush() override { return m_f.Flush(); }
    bool Reserve(int64_t n) override { return m_f.Reserve(n); }
    int64_t FreeDiskBytes() override { return m_f.FreeDiskBytes(); }

private:
    bool Hits(uint32_t n) const { return m_pos < m_to && m_pos + int64_t(n) > m_from; }
    CZOLT_File& m_f;
    int64_t m_from, m_to;
    bool m_bReads, m_bWrites;
    int64_t m_pos = 0;
};

}  // namespace zt
