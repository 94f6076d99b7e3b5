#pragma once
// Failure texts as a person reads them. The image core's error record starts with the source
// file and line of the failure ("file: ...\r\nline: ...\r\n"): useful when debugging, noise to a
// user, so they are shown only in a debugging run (--debug, or ZOLT_DEBUG set to anything but
// 0 or nothing).
#include <string>

void ZOLT_KeepSourceLines(bool bKeep);
bool ZOLT_SourceLinesKept();

// The text without the "file:" and "line:" lines (unless kept), line ends as they were.
std::string ZOLT_ForUser(const std::string& strText);

// The same as one line: empty lines dropped, the others joined with ": " (a line that ends in
// a colon of its own with a blank). What a command line prints on standard error.
std::string ZOLT_OneLine(const std::string& strText);

// "\r\n" as "\n": the core's texts end their lines the Windows way; streams and widgets break
// at "\n" (a stream that needs "\r\n" puts it back).
std::string ZOLT_UnixLineEnds(const std::string& strText);
