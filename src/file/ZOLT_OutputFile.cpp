#include "file/ZOLT_OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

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
// too. A target that cannot be opened at all is left to the rename to decide.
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

bool CZOLT_OutputFile::Fail(int nErrno) {
    m_nErrno = nErrno ? nErrno : EIO;
    Discard();
    return false;
}

bool CZOLT_OutputFile::Open() {
    static std::atomic<unsigned> s_nCounter{0};
    Discard();
    m_bCommitted = false;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(m_target, ec))) return Fail(EISDIR);
    // O_EXCL: a name someone else created meanwhile (or a link planted there) is never opened.
    for (int nTry = 0; nTry < 100; ++nTry) {
        fs::path temp = m_target;
        temp += ".zolt-" + std::to_string(::getpid()) + "-" + std::to_string(s_nCounter++) + ".tmp";
        int fd;
        do {
            fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Fail(errno);
        m_temp = temp;
        m_file.m_hFile = fd;
        m_file.m_uAccess = CZOLT_File::kAccessRead | CZOLT_File::kAccessWrite;
        m_nErrno = 0;
        return true;
    }
    return Fail(EEXIST);
}

bool CZOLT_OutputFile::Commit() {
    if (m_bCommitted) return true;
    if (!m_file.IsOpen()) return Fail(EBADF);
    errno = 0;
    if (!m_file.Flush()) return Fail(errno);
    m_file.Close();
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(m_target, ec);
    if (fs::is_directory(st)) return Fail(EISDIR);
    Fd held;  // kept across the rename, so nobody opens the old file for writing meanwhile
    if (fs::is_regular_file(st) && !LockTarget(m_target, held)) return Fail(EBUSY);
    if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) return Fail(errno);
    m_bCommitted = true;
    m_temp.clear();
    // Makes the rename itself durable. A folder that cannot be flushed changes nothing: the new
    // content is in place either way.
    (void)ZOLT_SyncFolder(m_target.parent_path());
    return true;
}

std::string CZOLT_OutputFile::ErrorText() const {
    if (m_nErrno == EBUSY) return kZOLT_TargetHeldText;
    return m_nErrno ? std::system_category().message(m_nErrno) : std::string();
}

void CZOLT_OutputFile::Discard() {
    m_file.Close();
    if (!m_bCommitted && !m_temp.empty()) {
        std::error_code ec;
        fs::remove(m_temp, ec);
    }
    m_temp.clear();
}
