#pragma once
// What the console mode and the commands do differently on each platform; the halves are
// ConsolePlatform_posix.cpp and ConsolePlatform_win.cpp.
#include <string>

// The import mode's synopsis and examples, with disk paths in the platform's own form.
const char* ZOLT_ImportUsageLines();
// Whether text files and the standard streams turn "\n" into "\r\n" (Windows' text mode).
bool ZOLT_TextModeAddsCr();
// Whether standard error is a terminal or console a person watches (for the progress line).
bool ZOLT_StderrIsTerminal();
// One argument of the log's command line, quoted as the platform's shell reads it back when it
// holds a blank, a tab or a quote: "\" and "\"" escaped on POSIX; on Windows backslashes stay
// as typed unless they come before a quote.
std::string ZOLT_QuoteArgument(const std::string& strArg);
