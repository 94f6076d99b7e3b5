// Who holds a lock on a file, from the kernel's table of locks (/proc/locks on Linux): the
// first other process with a lock on the file's device and inode, named by its command.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "file/ZOLT_File.h"

namespace {

std::string CommandOf(long nPid) {
    std::ifstream comm("/proc/" + std::to_string(nPid) + "/comm");
    std::string strName;
    std::getline(comm, strName);
    return strName;
}

}  // namespace

ZOLT_Holder ZOLT_LockHolder(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 26716 fe:00:10964873 0 EOF"; a lock waited for has "->"
        // before its kind.
        std::istringstream in(line);
        std::string strNumber, strKind, strMode, strAccess, strFile;
        long nPid = 0;
        if (!(in >> strNumber >> strKind) || strKind == "->") continue;
        if (!(in >> strMode >> strAccess >> nPid >> strFile)) continue;
        unsigned nMajor = 0, nMinor = 0;
        unsigned long long nInode = 0;
        if (std::sscanf(strFile.c_str(), "%x:%x:%llu", &nMajor, &nMinor, &nInode) != 3) continue;
        if (nMajor != major(st.st_dev) || nMinor != minor(st.st_dev) || nInode != st.st_ino) continue;
        if (nPid <= 0 || nPid == long(::getpid())) continue;
        return {CommandOf(nPid), static_cast<unsigned long>(nPid), strAccess == "WRITE" ? 1 : 0};
    }
    return {};
}
