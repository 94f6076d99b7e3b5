#pragma once
// --dry-run of the writing commands: the operation runs against the image held in memory and
// the plan it made is printed; the image file stays as it was.
#include <functional>
#include <string>

class CCommandContext;
class CUmdTool;

// Runs fnWrite (the command's own call of the tool) as a dry run and prints the plan on
// standard output. On failure the tool's reason, after strFailHead, goes to standard error and
// the status is 1, as the real command would end.
int ZOLT_PrintDryRun(CCommandContext& ctx, CUmdTool& tool, const std::function<bool()>& fnWrite,
                     const std::string& strFailHead = {});
