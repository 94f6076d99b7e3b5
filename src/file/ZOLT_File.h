#pragma once
// Disk file kind: the operating system's file behind the file interface. Its platform halves
// are ZOLT_File_posix.cpp (a descriptor, flock for images) and ZOLT_File_win.cpp (a handle
// from CreateFileW, share modes for images).
#include <filesystem>
#include <string>

#include "file/ZOLT_xFile.h"

class CZOLT_File : public CZOLT_xFile {
public:
    static constexpr uint32_t kAccessRead = 0x80000000u;   // GENERIC_READ
    static constexpr uint32_t kAccessWrite = 0x40000000u;  // GENERIC_WRITE

    CZOLT_File() = default;
    ~CZOLT_File() override;
    CZOLT_File(const CZOLT_File&) = delete;
    CZOLT_File& operator=(const CZOLT_File&) = delete;

#ifdef _WIN32
    using Handle = void*;  // a HANDLE; null when not open
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;  // a descriptor; -1 when not open
    static constexpr Handle kNoHandle = -1;
#endif

    // nMode: 1 read, 2 write, 3 read+write (existing), 4 write (create/truncate), 9 read+write
    // (create, position at end). nShare: 1 rw, 2 w, 3 r, other none. bLock protects an image:
    // one writer at a time (an exclusive flock on POSIX; on Windows read sharing only, whatever
    // nShare says). A reader takes a shared lock that keeps writers out while it reads; when a
    // writer already holds the image (a window idling on it) the reader opens beside it.
    [[nodiscard]] bool OpenFile(const std::filesystem::path& path, int nMode, int nShare, bool bLock = false);

    [[nodiscard]] uint32_t Read(void* pBuf, uint32_t uSize) override;
    [[nodiscard]] uint32_t Write(const void* pBuf, uint32_t uSize) override;
    void Close() override;
    // Asked of the system once, then kept, for a file whose length only this object changes:
    // an image under its lock, or a file open for reading (as it was when opened). Writes
    // through this object keep the figure right.
    int64_t GetFileSize() override;
    [[nodiscard]] bool SetFileLength(int64_t nLength) override;
    int64_t Tell() override;
    [[nodiscard]] bool Seek(int64_t nPos) override;
    // One positioned transfer a call (pread, pwrite; ReadFile, WriteFile with an offset): no
    // seek call before it.
    [[nodiscard]] bool ReadAt(int64_t nPos, void* pBuf, uint32_t uSize) override;
    [[nodiscard]] bool WriteAt(int64_t nPos, const void* pBuf, uint32_t uSize) override;
    uint32_t GetCRC32() override;
    bool IsOpen() override;
    bool CanRead() override;
    bool CanWrite() override;

    [[nodiscard]] bool Flush() override;
    void StartWriteback(int64_t nPos, int64_t nLen) override;
    // Reserves disk space up to nBytes (posix_fallocate), so a full disk is found before writing.
    [[nodiscard]] bool Reserve(int64_t nBytes) override;
    int64_t FreeDiskBytes() override;
    // errno of the last failed OpenFile (0 if none): EBUSY when another program holds the lock,
    // EISDIR for a folder, EINVAL for a pipe or socket (neither is ever opened). Windows errors
    // are mapped to these.
    int LastOpenErrno() const { return m_nLastErrno; }
    // Opened for reading while another program holds the image for writing: what is read may
    // change, and a journal beside the image belongs to that program.
    bool BesideWriter() const { return m_bBesideWriter; }
    // The system's own text for the last failed OpenFile (strerror; FormatMessageW on Windows).
    std::string LastOpenErrorText() const;

    Handle m_hFile = kNoHandle;
    uint32_t m_uAccess = 0;

private:
    void SetOpenError(int nErrno, uint32_t uSystemError = 0);
    int64_t SystemFileSize();
    // After a write of uDone bytes at nPos: the kept length grows to cover them.
    void WroteAt(int64_t nPos, uint32_t uDone) {
        if (uDone > 0 && m_nKnownSize >= 0 && nPos + int64_t(uDone) > m_nKnownSize) m_nKnownSize = nPos + int64_t(uDone);
    }

    bool m_bKeepSize = false;   // see GetFileSize
    bool m_bBesideWriter = false;
    int64_t m_nKnownSize = -1;  // -1: ask the system

    int m_nLastErrno = 0;
    uint32_t m_uLastSystemError = 0;  // GetLastError() on Windows, errno on POSIX
};

// Makes the names in a folder (files created, renamed or removed there) survive a power loss.
[[nodiscard]] bool ZOLT_SyncFolder(const std::filesystem::path& folder);

// Another process that holds the file, as the system tells it (nPid 0 when it does not say).
struct ZOLT_Holder {
    std::string strName;  // its command or application name
    unsigned long nPid = 0;
    int nWriting = -1;    // 1 it holds the file for writing, 0 for reading, -1 not told
    // "zolt_umd (process 1234)", "process 1234", or "" when nothing is known.
    std::string Text() const;
};
ZOLT_Holder ZOLT_LockHolder(const std::filesystem::path& path);
