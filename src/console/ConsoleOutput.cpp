#include "console/ConsoleOutput.h"

#include <ctime>
#include <ostream>

#include "console/ConsolePlatform.h"

bool CConsoleOutput::OpenLog() {
    if (m_log.is_open()) return true;
    // Text mode: line feeds become "\r\n" on Windows, as its editors expect; no change on Linux.
    m_log.open(kLogName, std::ios::out | std::ios::app);
    if (m_log.is_open() && ZOLT_TextModeAddsCr()) m_pLogLines = std::make_unique<CLineEndFilter>(m_log);
    return m_log.is_open();
}

void CConsoleOutput::CloseLog() {
    m_pLogLines.reset();
    if (m_log.is_open()) m_log.close();
}

void CConsoleOutput::Both(const std::string& strText) {
    if (!m_bQuiet) m_out << strText << std::flush;
    LogOnly(strText);
}

void CConsoleOutput::LogOnly(const std::string& strText) {
    if (m_log.is_open()) m_log << strText << std::flush;
}

void CConsoleOutput::WriteLogHeader(const std::vector<std::string>& args) {
    if (!m_log.is_open()) return;
    // The C locale is never changed by the program, so day and month names stay English.
    char szTime[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(szTime, sizeof szTime, "\n========== %A, %B %d, %Y \t %H:%M:%S ==========\n", &local) == 0)
        szTime[0] = '\0';
    LogOnly(szTime);
    LogOnly("ZOLT_UMD Console Command Mode\n");
    LogOnly("use '" + ZOLT_JoinCommandLine(args) + "'\n");
}

std::string ZOLT_JoinCommandLine(const std::vector<std::string>& args) {
    std::string strLine;
    for (const std::string& arg : args) {
        if (!strLine.empty()) strLine += ' ';
        strLine += ZOLT_QuoteArgument(arg);
    }
    return strLine;
}
