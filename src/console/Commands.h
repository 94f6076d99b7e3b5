#pragma once
// The command line for every operation: `zolt_umd COMMAND ARGS...`. Each command is a thin
// layer over CUmdTool; none implements an operation of its own.
#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses of the commands. Scripts act on 3 (try again later) and 4 (a wrong path)
// differently from any other failure.
constexpr int kCmdOk = 0;
constexpr int kCmdFailed = 1;
constexpr int kCmdUsage = 2;
constexpr int kCmdInUse = 3;       // the image or a target is held by another program
constexpr int kCmdCannotRead = 4;  // the image or a source does not exist or may not be opened

// The exit status of a failure whose cause was a file's errno: 3, 4, or 1 for any other (0
// included: no file was the cause).
int ZOLT_StatusOfErrno(int nErrno);

// Whether a first argument names a command (otherwise the console import mode runs).
bool ZOLT_IsCommandWord(const std::string& strWord);

// args[0] is the command word. Returns the exit status.
int ZOLT_RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Usage of one command, or of all of them for an empty name; empty for an unknown name.
std::string ZOLT_CommandUsage(const std::string& strName);
