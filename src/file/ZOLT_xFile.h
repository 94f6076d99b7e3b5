#pragma once
// The one file interface every byte of the program passes through.
#include <cstdint>
#include <string_view>

class CZOLT_xFile {
public:
    virtual ~CZOLT_xFile() = default;
    // Bytes actually transferred; 0 on failure.
    [[nodiscard]] virtual uint32_t Read(void* pBuf, uint32_t uSize) = 0;
    [[nodiscard]] virtual uint32_t Write(const void* pBuf, uint32_t uSize) = 0;
    virtual void Close() = 0;
    // UTF-16 code units, little-endian, no terminator; shared by every kind.
    [[nodiscard]] bool WriteStrW(std::u16string_view text);
    virtual int64_t GetFileSize() = 0;
    [[nodiscard]] virtual bool SetFileLength(int64_t nLength) = 0;
    virtual int64_t Tell() = 0;
    [[nodiscard]] virtual bool Seek(int64_t nPos) = 0;
    // All uSize bytes from nPos, or false; a short read is retried until the file gives none.
    // Where the file stands afterwards is not said: kinds that can read at a position do so.
    [[nodiscard]] virtual bool ReadAt(int64_t nPos, void* pBuf, uint32_t uSize);
    // All uSize bytes to nPos, or false; the same rules as ReadAt.
    [[nodiscard]] virtual bool WriteAt(int64_t nPos, const void* pBuf, uint32_t uSize);
    virtual uint32_t GetCRC32() = 0;
    virtual bool IsOpen() = 0;
    virtual bool CanRead() = 0;
    virtual bool CanWrite() = 0;
    // Makes every byte written so far survive a power loss. Memory kinds have nothing to do.
    [[nodiscard]] virtual bool Flush() { return true; }
    // Lets the bytes written at [nPos, nPos + nLen) start for the disk now, so that a later
    // Flush has less left to wait for. Only a hint: nothing is promised until Flush.
    virtual void StartWriteback(int64_t /*nPos*/, int64_t /*nLen*/) {}
    // Grows the file to at least nBytes with zeros, so a full disk is found before writing.
    [[nodiscard]] virtual bool Reserve(int64_t nBytes);
    // Bytes the disk that holds the file can still take; -1 when unknown (memory kinds).
    virtual int64_t FreeDiskBytes() { return -1; }
};
