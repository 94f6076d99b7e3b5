// Who holds a file open, as the Restart Manager tells it: the first other process using it,
// by its application name.
#include <windows.h>
#include <restartmanager.h>

#include <iterator>

#include "file/ZOLT_File.h"
#include "file/ZOLT_WinText.h"

// A Restart Manager call that fails and a file that no other process uses give the same result: a
// default ZOLT_Holder.
ZOLT_Holder ZOLT_LockHolder(const std::filesystem::path& path) {
    DWORD dwSession = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&dwSession, 0, key) != ERROR_SUCCESS) return {};
    ZOLT_Holder holder;
    // Named so that the pointer in files stays valid through the registration call.
    const std::wstring strPath = path.wstring();
    LPCWSTR files[] = {strPath.c_str()};
    RM_PROCESS_INFO info[8] = {};
    UINT nNeeded = 0, nCount = UINT(std::size(info));
    DWORD dwReasons = 0;
    // A failed registration falls through instead of returning, so the session started above is
    // still ended.
    if (::RmRegisterResources(dwSession, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        const DWORD dwGot = ::RmGetList(dwSession, &nNeeded, &nCount, info, &dwReasons);
        // A nonzero holder.nPid ends the loop: with this process at index 0 and another at 1,
        // index 1 is taken and later entries are not looked at. The -1 stands where the POSIX
        // version puts 1 or 0 for write access, which RM_PROCESS_INFO does not tell.
        for (UINT i = 0; (dwGot == ERROR_SUCCESS || dwGot == ERROR_MORE_DATA) && i < nCount && !holder.nPid; ++i)
            if (info[i].Process.dwProcessId != ::GetCurrentProcessId())
                holder = {ZOLT_WideToText(info[i].strAppName), info[i].Process.dwProcessId, -1};
    }
    ::RmEndSession(dwSession);
    return holder;
}
