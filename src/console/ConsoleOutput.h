#pragma once
// Where the console mode writes: standard output (unless quiet) and the optional log file.
// Texts are UTF-8 and written as they are; "\r\n" inside a tool message stays one line end.
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "console/LineEndFilter.h"

class CConsoleOutput {
public:
    static constexpr const char* kLogName = "zolt_umd_log.txt";

    explicit CConsoleOutput(std::ostream& out) : m_out(out) {}

    void SetQuiet(bool bQuiet) { m_bQuiet = bQuiet; }
    // Appends to the log in the current folder; false when it cannot be opened.
    [[nodiscard]] bool OpenLog();
    bool IsLogOpen() const { return m_log.is_open(); }
    void CloseLog();

    // To standard output unless quiet, and to the log if it is open.
    void Both(const std::string& strText);
    void LogOnly(const std::string& strText);
    // The lines that start a run in the log: time stamp, mode name and the command line.
    void WriteLogHeader(const std::vector<std::string>& args);

private:
    std::ostream& m_out;
    std::ofstream m_log;
    std::unique_ptr<CLineEndFilter> m_pLogLines;  // where text mode adds "\r" itself
    bool m_bQuiet = false;
};

// The arguments joined with single blanks, one holding a blank or a quote shown in quotes.
std::string ZOLT_JoinCommandLine(const std::vector<std::string>& args);
