#pragma once
// The console command mode and the command line: both take their output streams as
// parameters and return the exit code, so tests need no global redirection.
#include <iosfwd>
#include <string>
#include <vector>

// argv-style arguments without the program path. Returns the process exit code.
int ZOLT_ConsoleMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text printed for --help and after argument errors.
std::string ZOLT_ConsoleUsage();
