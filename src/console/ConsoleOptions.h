#pragma once
// Option parsing of the console import mode.
#include <string>
#include <vector>

class CConsoleOutput;

struct ConsoleOptions {
    bool bQuiet = false;
    bool bHelp = false;      // --help reached: show the usage and stop
    bool bArgsOk = true;     // false after an unknown argument or a log that would not open
    std::string strIsoPath;
    std::string strFilePath;
    std::string strImportDir;
    std::string strError;    // accumulated argument errors, each ending in "\n"
};

// Walks the arguments in order against the option table; the first failing argument (or
// --help) ends the walk, so later options have no effect. --log opens the log on the spot.
ConsoleOptions ZOLT_ParseConsoleArgs(const std::vector<std::string>& args, CConsoleOutput& output);

// ASCII case-insensitive comparisons of whole texts and of a leading part.
bool ZOLT_EqualNoCase(const std::string& a, const std::string& b);
bool ZOLT_StartsNoCase(const std::string& strText, const std::string& strPrefix);
