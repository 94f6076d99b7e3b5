// The output file's Windows half: CREATE_NEW for the temporary; the target is replaced by a
// rename that Windows refuses while any program has the file open, as an image open holds it.
#include <windows.h>

#include <cerrno>

#include "file/ZOLT_OutputFile.h"

namespace fs = std::filesystem;

namespace {

int ErrnoFor(DWORD dwError) {
    switch (dwError) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

}  // namespace

int CZOLT_OutputFile::CreateTemp(const fs::path& temp, CZOLT_File& file) {
    const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrnoFor(::GetLastError());
    file.m_hFile = h;
    file.m_uAccess = CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite;
    return 0;
}

int CZOLT_OutputFile::ReplaceTarget(const fs::path& temp, const fs::path& target) {
    // Opening the target with no sharing fails while any program has it open: an image held
    // for reading shares only reading, one held for writing nothing.
    const HANDLE h = ::CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION) return EBUSY;
    } else {
        ::CloseHandle(h);
    }
    // Still refused if a program opened it since (an open file without delete sharing cannot be
    // replaced), so the check cannot be raced into replacing a held image.
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return ErrnoFor(::GetLastError());
}

unsigned long CZOLT_OutputFile::ProcessId() {
    return ::GetCurrentProcessId();
}
