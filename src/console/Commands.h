#pragma once
// The command line for every operation: `zolt_umd COMMAND ARGS...`. Each command is a thin
// layer over CUmdTool; none implements an operation of its own.
#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses of the commands.
constexpr int kCmdOk = 0;
constexpr int kCmdFailed = 1;
constexpr int kCmdUsage = 2;

// Whether a first argument names a command (otherwise the console import mode runs).
bool ZOLT_IsCommandWord(const std::string& strWord);

// args[0] is the command word. Returns the exit status.
int ZOLT_RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Usage of one command, or of all of them for an empty name; empty for an unknown name.
std::string ZOLT_CommandUsage(const std::string& strName);
