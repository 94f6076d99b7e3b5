// The output file's POSIX half: O_EXCL for the temporary, the images' flock on the target.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file/ZOLT_OutputFile.h"

namespace fs = std::filesystem;

namespace {

// A descriptor closed with its scope (and with it any lock taken on it).
struct Fd {
    int n = -1;
    ~Fd() {
        if (n >= 0) ::close(n);
    }
};

// The lock an image open takes, exclusive: no program may hold the target, for writing or for
// reading, while it is replaced. flock needs no write access, so a read-only target is checked
// too. A target that cannot be opened at all (none there, a link) is left to the rename.
bool LockTarget(const fs::path& target, Fd& held) {
    do {
        held.n = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    } while (held.n < 0 && errno == EINTR);
    if (held.n < 0) return true;
    int r;
    do {
        r = ::flock(held.n, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0 || errno != EWOULDBLOCK;
}

}  // namespace

int CZOLT_OutputFile::CreateTemp(const fs::path& temp, CZOLT_File& file) {
    int fd;
    do {
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    file.m_hFile = fd;
    file.m_uAccess = CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite;
    return 0;
}

int CZOLT_OutputFile::ReplaceTarget(const fs::path& temp, const fs::path& target) {
    Fd held;  // kept across the rename, so nobody opens the old file as an image meanwhile
    if (!LockTarget(target, held)) return EBUSY;
    return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

unsigned long CZOLT_OutputFile::ProcessId() {
    return static_cast<unsigned long>(::getpid());
}
