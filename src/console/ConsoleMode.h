#pragma once
// The console command mode and the command line: both take their output streams as
// parameters and return the exit code, so tests need no global redirection.
#include <iosfwd>
#include <string>
#include <vector>

// argv-style arguments without the program path. Returns the process exit code.
int ZOLT_ConsoleMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Whether these arguments ask for the window with an image: exactly one argument that names
// an existing disk file and is neither a command word nor an option (what "open with", a
// desktop entry and a drop on the program's icon produce). Builds with a window use it.
bool ZOLT_OpensWindowWith(const std::vector<std::string>& args);

// "zolt_umd VERSION", the answer to --version.
std::string ZOLT_VersionLine();

// The usage text printed for --help and after argument errors.
std::string ZOLT_ConsoleUsage();
