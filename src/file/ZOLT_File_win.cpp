// The disk file kind on Windows: a handle from CreateFileW. The share modes protect an image
// the way flock does on POSIX: one writer at a time, readers beside it.
#include <windows.h>

#include <cerrno>
#include <iterator>

#include "file/ZOLT_File.h"
#include "file/ZOLT_WinText.h"

namespace {

struct ModeRule {
    int nMode;
    DWORD dwDisposition;
    uint32_t uAccess;
};
constexpr ModeRule kModes[] = {
    {1, OPEN_EXISTING, CZOLT_File::kAccessRead},
    {2, OPEN_EXISTING, CZOLT_File::kAccessWrite},
    {3, OPEN_EXISTING, CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite},
    {4, CREATE_ALWAYS, CZOLT_File::kAccessWrite},
    {9, OPEN_ALWAYS, CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite},
};

DWORD ShareFor(int nShare) {
    switch (nShare) {
        case 1: return FILE_SHARE_READ | FILE_SHARE_WRITE;
        case 2: return FILE_SHARE_WRITE;
        case 3: return FILE_SHARE_READ;
        default: return 0;
    }
}

// The errno values the callers act on; the system's own text stays available.
int ErrnoFor(DWORD dwError) {
    switch (dwError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

HANDLE H(CZOLT_File::Handle h) { return static_cast<HANDLE>(h); }

// Transfers at a file offset (an OVERLAPPED on a handle opened for plain I/O: the call still
// waits), one after another until all uSize bytes moved. fn makes one from uDone bytes on.
template <class F>
bool AtOffset(int64_t nPos, uint32_t uSize, F fn) {
    for (uint32_t uDone = 0; uDone < uSize;) {
        OVERLAPPED at{};
        const uint64_t nFrom = uint64_t(nPos) + uDone;
        at.Offset = DWORD(nFrom);
        at.OffsetHigh = DWORD(nFrom >> 32);
        DWORD dwDone = 0;
        if (!fn(uDone, &dwDone, &at) || dwDone == 0) return false;
        uDone += dwDone;
    }
    return true;
}

}  // namespace

bool CZOLT_File::OpenFile(const std::filesystem::path& path, int nMode, int nShare, bool bLock) {
    Close();
    const ModeRule* rule = nullptr;
    for (const ModeRule& r : kModes)
        if (r.nMode == nMode) rule = &r;
    if (!rule) {
        SetOpenError(EINVAL, ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD dwAccess = ((rule->uAccess & kAccessRead) ? GENERIC_READ : 0) |
                           ((rule->uAccess & kAccessWrite) ? GENERIC_WRITE : 0);
    // An image: a writer lets readers in, but no second writer; a reader keeps writers out,
    // unless one already holds the image, when it reads beside it.
    const DWORD dwShare = bLock ? FILE_SHARE_READ : ShareFor(nShare);
    auto open = [&](DWORD dwShareMode) {
        return ::CreateFileW(path.c_str(), dwAccess, dwShareMode, nullptr, rule->dwDisposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    m_bBesideWriter = false;
    HANDLE h = open(dwShare);
    if (h == INVALID_HANDLE_VALUE && bLock && !(rule->uAccess & kAccessWrite) &&
        ::GetLastError() == ERROR_SHARING_VIOLATION) {
        h = open(FILE_SHARE_READ | FILE_SHARE_WRITE);
        m_bBesideWriter = h != INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD dwError = ::GetLastError();
        // A folder fails as "access denied"; say what it is, as on POSIX.
        const DWORD dwAttr = ::GetFileAttributesW(path.c_str());
        const bool bFolder = dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_DIRECTORY);
        SetOpenError(bFolder ? EISDIR : ErrnoFor(dwError), dwError);
        return false;
    }
    // A pipe, a console or a device name such as NUL has no size or position to work with.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        SetOpenError(EINVAL, ERROR_INVALID_PARAMETER);
        return false;
    }
    LARGE_INTEGER zero{};
    if (nMode == 9 && !::SetFilePointerEx(h, zero, nullptr, FILE_END)) {
        const DWORD dwError = ::GetLastError();
        ::CloseHandle(h);
        SetOpenError(ErrnoFor(dwError), dwError);
        return false;
    }
    m_hFile = h;
    m_uAccess = rule->uAccess;
    SetOpenError(0);
    return true;
}

std::string CZOLT_File::LastOpenErrorText() const {
    wchar_t* pText = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        m_uLastSystemError, 0, reinterpret_cast<wchar_t*>(&pText), 0, nullptr);
    std::wstring strText = n && pText ? std::wstring(pText, n) : std::wstring();
    if (pText) ::LocalFree(pText);
    // The system's texts end with a line break, which the callers add themselves.
    while (!strText.empty() && (strText.back() == L'\r' || strText.back() == L'\n' || strText.back() == L' '))
        strText.pop_back();
    if (strText.empty()) return "Windows error " + std::to_string(m_uLastSystemError);
    return ZOLT_WideToText(strText);
}

uint32_t CZOLT_File::Read(void* pBuf, uint32_t uSize) {
    DWORD dwDone = 0;
    if (!IsOpen() || !pBuf || !::ReadFile(H(m_hFile), pBuf, uSize, &dwDone, nullptr)) return 0;
    return dwDone;
}

bool CZOLT_File::ReadAt(int64_t nPos, void* pBuf, uint32_t uSize) {
    if (!IsOpen() || !pBuf || nPos < 0) return false;
    auto* p = static_cast<uint8_t*>(pBuf);
    return AtOffset(nPos, uSize, [&](uint32_t uDone, DWORD* pDone, OVERLAPPED* pAt) {
        return ::ReadFile(H(m_hFile), p + uDone, uSize - uDone, pDone, pAt) != 0;
    });
}

bool CZOLT_File::WriteAt(int64_t nPos, const void* pBuf, uint32_t uSize) {
    if (!IsOpen() || !pBuf || nPos < 0) return false;
    const auto* p = static_cast<const uint8_t*>(pBuf);
    return AtOffset(nPos, uSize, [&](uint32_t uDone, DWORD* pDone, OVERLAPPED* pAt) {
        return ::WriteFile(H(m_hFile), p + uDone, uSize - uDone, pDone, pAt) != 0;
    });
}

uint32_t CZOLT_File::Write(const void* pBuf, uint32_t uSize) {
    DWORD dwDone = 0;
    if (!IsOpen() || !pBuf || !::WriteFile(H(m_hFile), pBuf, uSize, &dwDone, nullptr)) return 0;
    return dwDone;
}

void CZOLT_File::Close() {
    if (IsOpen()) ::CloseHandle(H(m_hFile));  // also ends the sharing restrictions
    m_hFile = kNoHandle;
    m_uAccess = 0;
}

// Never kept here (m_bKeepSize stays false): every call asks the system.
int64_t CZOLT_File::SystemFileSize() {
    LARGE_INTEGER size{};
    if (!IsOpen() || !::GetFileSizeEx(H(m_hFile), &size)) return -1;
    return size.QuadPart;
}

bool CZOLT_File::SetFileLength(int64_t nLength) {
    if (!Seek(nLength)) return false;
    return ::SetEndOfFile(H(m_hFile)) != 0;
}

int64_t CZOLT_File::Tell() {
    LARGE_INTEGER zero{}, pos{};
    if (!IsOpen() || !::SetFilePointerEx(H(m_hFile), zero, &pos, FILE_CURRENT)) return -1;
    return pos.QuadPart;
}

bool CZOLT_File::Seek(int64_t nPos) {
    if (!IsOpen() || nPos < 0) return false;
    LARGE_INTEGER to{};
    to.QuadPart = nPos;
    return ::SetFilePointerEx(H(m_hFile), to, nullptr, FILE_BEGIN) != 0;
}

bool CZOLT_File::Flush() { return IsOpen() && ::FlushFileBuffers(H(m_hFile)) != 0; }

// Windows has no call that starts the writeback of a range alone; Flush does it all.
void CZOLT_File::StartWriteback(int64_t /*nPos*/, int64_t /*nLen*/) {}

// Only grows. Setting the end of file makes the file system allocate the space (and read the
// new part as zeros), so a full disk fails here rather than half-way through a write.
bool CZOLT_File::Reserve(int64_t nBytes) {
    if (!IsOpen() || nBytes < 0) return false;
    const int64_t nSize = GetFileSize();
    const int64_t nPos = Tell();
    if (nSize < 0 || nPos < 0) return false;
    if (nBytes <= nSize) return true;
    const bool bOk = SetFileLength(nBytes);
    if (!bOk && GetFileSize() != nSize) (void)SetFileLength(nSize);  // leave no half-grown file
    return Seek(nPos) && bOk;
}

// The volume of the open file, found from its handle: the free bytes the caller's quota allows.
int64_t CZOLT_File::FreeDiskBytes() {
    if (!IsOpen()) return -1;
    wchar_t szPath[MAX_PATH * 4];
    const DWORD n = ::GetFinalPathNameByHandleW(H(m_hFile), szPath, DWORD(std::size(szPath)), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= std::size(szPath)) return -1;
    wchar_t szVolume[MAX_PATH * 4];
    if (!::GetVolumePathNameW(szPath, szVolume, DWORD(std::size(szVolume)))) return -1;
    ULARGE_INTEGER avail{};
    if (!::GetDiskFreeSpaceExW(szVolume, &avail, nullptr, nullptr)) return -1;
    return avail.QuadPart > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(avail.QuadPart);
}

// NTFS logs its own metadata, so names created or renamed are durable once the change is
// logged; flushing the folder's handle asks for that at once. A file system or a system that
// refuses a folder handle for this has nothing more to offer, and that is no failure.
bool ZOLT_SyncFolder(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(L".") : folder;
    const HANDLE h = ::CreateFileW(dir.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD dwError = ::GetLastError();
        return dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND;
    }
    (void)::FlushFileBuffers(h);
    ::CloseHandle(h);
    return true;
}
