// The disk file kind on POSIX: a descriptor; an image takes an advisory lock.
#include "file/ZOLT_File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "file/ZOLT_Lang.h"

namespace {

struct ModeRule {
    int nMode;
    int nFlags;
    uint32_t uAccess;
};
// O_TRUNC is applied only after the lock is held, so a refused open never empties a file.
constexpr ModeRule kModes[] = {
    {1, O_RDONLY, CZOLT_File::kAccessRead},
    {2, O_WRONLY, CZOLT_File::kAccessWrite},
    {3, O_RDWR, CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite},
    {4, O_WRONLY | O_CREAT, CZOLT_File::kAccessWrite},
    {9, O_RDWR | O_CREAT, CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite},
};

template <class F>
auto RetryEintr(F f) {
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

// nShare has no POSIX counterpart; the lock (when asked) gives an image the protection that
// matters: one writer, or any number of readers.
bool CZOLT_File::OpenFile(const std::filesystem::path& path, int nMode, int nShare, bool bLock) {
    (void)nShare;
    Close();
    const ModeRule* rule = nullptr;
    for (const ModeRule& r : kModes)
        if (r.nMode == nMode) rule = &r;
    if (!rule) {
        SetOpenError(EINVAL, EINVAL);
        return false;
    }
    // O_NONBLOCK only so that opening a pipe cannot hang; it is cleared again below.
    const int fd = RetryEintr([&] { return ::open(path.c_str(), rule->nFlags | O_CLOEXEC | O_NONBLOCK, 0666); });
    if (fd < 0) {
        SetOpenError(errno, uint32_t(errno));
        return false;
    }
    auto fail = [&](int nErr) {
        ::close(fd);
        SetOpenError(nErr, uint32_t(nErr));
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    // A folder opens for reading on POSIX, but is never a file to read or write; a pipe or a
    // socket has no size or position and would block the program waiting for a writer.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(EINVAL);
    // A regular file ignores O_NONBLOCK; a device may not (two calls a file count in a big import).
    if (!S_ISREG(st.st_mode)) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(errno);
    }
    m_bBesideWriter = false;
    if (bLock) {
        const bool bWriter = (rule->uAccess & kAccessWrite) != 0;
        if (RetryEintr([&] { return ::flock(fd, (bWriter ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0) {
            // Held by another program: a second writer waits; a reader reads beside the writer.
            if (errno != EWOULDBLOCK) return fail(errno);
            if (bWriter) return fail(EBUSY);
            m_bBesideWriter = true;
        }
    }
    if (nMode == 4 && RetryEintr([&] { return ::ftruncate(fd, 0); }) != 0) return fail(errno);
    if (nMode == 9 && ::lseek(fd, 0, SEEK_END) < 0) return fail(errno);
    m_hFile = fd;
    m_uAccess = rule->uAccess;
    // Beside a writer the length is the writer's to change.
    m_bKeepSize = S_ISREG(st.st_mode) && (bLock || !(rule->uAccess & kAccessWrite)) && !m_bBesideWriter;
    m_nKnownSize = m_bKeepSize && nMode != 4 ? int64_t(st.st_size) : -1;
    SetOpenError(0);
    return true;
}

// The C library's texts are English only: the usual reasons a file does not open are given in the
// program's language (in English the C library's own words).
std::string CZOLT_File::LastOpenErrorText() const {
    switch (m_nLastErrno) {
        case ENOENT: return ZT("No such file or directory");
        case EACCES: return ZT("Permission denied");
        case EPERM: return ZT("Operation not permitted");
        case EISDIR: return ZT("Is a directory");
        case ENOTDIR: return ZT("Not a directory");
        case EBUSY: return ZT("Device or resource busy");
        case EROFS: return ZT("Read-only file system");
        case ENAMETOOLONG: return ZT("File name too long");
        case ELOOP: return ZT("Too many levels of symbolic links");
        default: return std::system_category().message(m_nLastErrno);
    }
}

uint32_t CZOLT_File::Read(void* pBuf, uint32_t uSize) {
    if (m_hFile < 0 || !pBuf) return 0;
    const ssize_t n = RetryEintr([&] { return ::read(m_hFile, pBuf, uSize); });
    return n < 0 ? 0 : uint32_t(n);
}

bool CZOLT_File::ReadAt(int64_t nPos, void* pBuf, uint32_t uSize) {
    if (m_hFile < 0 || !pBuf || nPos < 0) return false;
    auto* p = static_cast<uint8_t*>(pBuf);
    for (uint32_t uDone = 0; uDone < uSize;) {
        const ssize_t n = RetryEintr([&] { return ::pread(m_hFile, p + uDone, uSize - uDone, off_t(nPos + uDone)); });
        if (n <= 0) return false;
        uDone += uint32_t(n);
    }
    return true;
}

bool CZOLT_File::WriteAt(int64_t nPos, const void* pBuf, uint32_t uSize) {
    if (m_hFile < 0 || !pBuf || nPos < 0) return false;
    const auto* p = static_cast<const uint8_t*>(pBuf);
    uint32_t uDone = 0;
    while (uDone < uSize) {
        const ssize_t n = RetryEintr([&] { return ::pwrite(m_hFile, p + uDone, uSize - uDone, off_t(nPos + uDone)); });
        if (n <= 0) break;
        uDone += uint32_t(n);
    }
    WroteAt(nPos, uDone);
    return uDone == uSize;
}

uint32_t CZOLT_File::Write(const void* pBuf, uint32_t uSize) {
    if (m_hFile < 0 || !pBuf) return 0;
    m_nKnownSize = -1;  // where the file stands is not kept
    const ssize_t n = RetryEintr([&] { return ::write(m_hFile, pBuf, uSize); });
    return n < 0 ? 0 : uint32_t(n);
}

void CZOLT_File::Close() {
    if (m_hFile >= 0) ::close(m_hFile);  // also releases the lock
    m_hFile = -1;
    m_uAccess = 0;
    m_bKeepSize = false;
    m_nKnownSize = -1;
}

int64_t CZOLT_File::SystemFileSize() {
    struct stat st {};
    if (m_hFile < 0 || ::fstat(m_hFile, &st) != 0) return -1;
    return st.st_size;
}

bool CZOLT_File::SetFileLength(int64_t nLength) {
    m_nKnownSize = -1;
    if (!Seek(nLength)) return false;
    return RetryEintr([&] { return ::ftruncate(m_hFile, off_t(nLength)); }) == 0;
}

int64_t CZOLT_File::Tell() {
    if (m_hFile < 0) return -1;
    const off_t r = ::lseek(m_hFile, 0, SEEK_CUR);
    return r < 0 ? -1 : int64_t(r);
}

bool CZOLT_File::Seek(int64_t nPos) {
    if (m_hFile < 0 || nPos < 0) return false;
    return ::lseek(m_hFile, off_t(nPos), SEEK_SET) == off_t(nPos);
}

// The data and the size it is read back with; times and other metadata need not reach the disk.
bool CZOLT_File::Flush() {
    if (m_hFile < 0) return false;
    return RetryEintr([&] { return ::fdatasync(m_hFile); }) == 0;
}

void CZOLT_File::StartWriteback(int64_t nPos, int64_t nLen) {
#ifdef SYNC_FILE_RANGE_WRITE
    if (m_hFile >= 0 && nPos >= 0 && nLen > 0) (void)::sync_file_range(m_hFile, off_t(nPos), off_t(nLen), SYNC_FILE_RANGE_WRITE);
#else
    (void)nPos;
    (void)nLen;
#endif
}

// Only grows. A file system without fallocate cannot reserve; the writes themselves will
// report a full disk there.
bool CZOLT_File::Reserve(int64_t nBytes) {
    if (m_hFile < 0 || nBytes < 0) return false;
    const int64_t nSize = GetFileSize();
    if (nSize < 0) return false;
    if (nBytes <= nSize) return true;
    int r;
    do {
        // Only the new range: asking from 0 makes the file system walk every extent of the file.
        r = ::posix_fallocate(m_hFile, off_t(nSize), off_t(nBytes - nSize));
    } while (r == EINTR);
    // The length is now nBytes, unless the file system could not reserve (then ask again).
    m_nKnownSize = r == 0 && m_bKeepSize ? nBytes : -1;
    if (r == EOPNOTSUPP || r == EINVAL) return true;
    if (r != 0 && GetFileSize() != nSize) {
        // Leave no half-grown file; should that fail too, the reservation's failure stands.
        if (::ftruncate(m_hFile, off_t(nSize)) != 0) m_nKnownSize = -1;
        m_nKnownSize = -1;
    }
    return r == 0;
}

// What an unprivileged writer may still use, as posix_fallocate counts it.
int64_t CZOLT_File::FreeDiskBytes() {
    struct statvfs st {};
    if (m_hFile < 0 || ::fstatvfs(m_hFile, &st) != 0) return -1;
    const unsigned long long n = (unsigned long long)st.f_bavail * st.f_frsize;
    return n > (unsigned long long)INT64_MAX ? INT64_MAX : int64_t(n);
}

bool ZOLT_SyncFolder(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = RetryEintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    const int r = RetryEintr([&] { return ::fsync(fd); });
    ::close(fd);
    return r == 0;
}
