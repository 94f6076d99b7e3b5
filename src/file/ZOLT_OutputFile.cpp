#include "file/ZOLT_OutputFile.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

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
    // A name someone else created meanwhile (or a link planted there) is never opened: another
    // name is tried.
    for (int nTry = 0; nTry < 100; ++nTry) {
        fs::path temp = m_target;
        temp += ".zolt-" + std::to_string(ProcessId()) + "-" + std::to_string(s_nCounter++) + ".tmp";
        const int nError = CreateTemp(temp, m_file);
        if (nError == EEXIST) continue;
        if (nError != 0) return Fail(nError);
        m_temp = temp;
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
    if (fs::is_directory(fs::symlink_status(m_target, ec))) return Fail(EISDIR);
    const int nError = ReplaceTarget(m_temp, m_target);
    if (nError != 0) return Fail(nError);
    m_bCommitted = true;
    m_temp.clear();
    // Makes the rename itself durable. A folder that cannot be flushed changes nothing: the new
    // content is in place either way.
    (void)ZOLT_SyncFolder(m_target.parent_path());
    return true;
}

std::string CZOLT_OutputFile::ErrorText() const {
    if (m_nErrno == EBUSY) return ZT(kZOLT_TargetHeldText);
    return m_nErrno ? std::generic_category().message(m_nErrno) : std::string();
}

void CZOLT_OutputFile::Discard() {
    m_file.Close();
    if (!m_bCommitted && !m_temp.empty()) {
        std::error_code ec;
        fs::remove(m_temp, ec);
    }
    m_temp.clear();
}
