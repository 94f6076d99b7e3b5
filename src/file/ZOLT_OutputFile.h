#pragma once
// Output that appears under its name only when complete: bytes go to a temporary file beside
// the target, Commit() flushes it and renames it over the target, and an output that is never
// committed (a failure, a stop, an early return) is deleted with its temporary. An existing
// target is therefore either replaced whole or left exactly as it was.
#include <filesystem>
#include <string>

#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"

// Why Commit() refused an existing target (LastErrno() == EBUSY).
inline constexpr const char* kZOLT_TargetHeldText = ZT_NOOP("文件正被其他程序使用,没有替换它");

class CZOLT_OutputFile {
public:
    explicit CZOLT_OutputFile(std::filesystem::path target) : m_target(std::move(target)) {}
    ~CZOLT_OutputFile() { Discard(); }
    CZOLT_OutputFile(const CZOLT_OutputFile&) = delete;
    CZOLT_OutputFile& operator=(const CZOLT_OutputFile&) = delete;

    // Creates the temporary file (read and write) beside the target. Fails without creating
    // anything when the target is a folder (EISDIR) or its folder cannot take a new file.
    [[nodiscard]] bool Open();
    // The temporary file to write into; its position and length are the caller's.
    CZOLT_File& File() { return m_file; }
    // Flushes the temporary, then renames it over the target. An existing target is locked
    // first as an image open locks it: while another program holds it, nothing is replaced
    // and the result is false with EBUSY. The temporary is deleted on any failure.
    [[nodiscard]] bool Commit();
    // Deletes the temporary unless committed; later calls do nothing.
    void Discard();

    const std::filesystem::path& Target() const { return m_target; }
    const std::filesystem::path& TempPath() const { return m_temp; }
    // errno of the last failure (0 if none), and its text for the user: kZOLT_TargetHeldText
    // for a target held by another program, else the system's text.
    int LastErrno() const { return m_nErrno; }
    std::string ErrorText() const;

private:
    bool Fail(int nErrno);
    // The platform's halves (ZOLT_OutputFile_posix.cpp, ZOLT_OutputFile_win.cpp); each returns 0
    // or an errno value. CreateTemp makes a new file that did not exist (EEXIST if one did) and
    // opens it into file. ReplaceTarget renames temp over target unless a program holds
    // target as an image (EBUSY).
    static int CreateTemp(const std::filesystem::path& temp, CZOLT_File& file);
    static int ReplaceTarget(const std::filesystem::path& temp, const std::filesystem::path& target);
    static unsigned long ProcessId();

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    CZOLT_File m_file;
    int m_nErrno = 0;
    bool m_bCommitted = false;
};
