#pragma once
// The handlers behind the command words; each returns the exit status. The argument count
// and the flags are checked by the dispatcher before a handler runs.
#include <string>

class CCommandContext;
class CUmdTool;

int ZOLT_CmdInfo(CCommandContext& ctx);
int ZOLT_CmdLs(CCommandContext& ctx);
int ZOLT_CmdExport(CCommandContext& ctx);
int ZOLT_CmdImport(CCommandContext& ctx);
int ZOLT_CmdReplace(CCommandContext& ctx);
int ZOLT_CmdWrite(CCommandContext& ctx);
int ZOLT_CmdGrow(CCommandContext& ctx);
int ZOLT_CmdMkPatch(CCommandContext& ctx);
int ZOLT_CmdPatch(CCommandContext& ctx);
int ZOLT_CmdDiff(CCommandContext& ctx);
int ZOLT_CmdCheck(CCommandContext& ctx);
int ZOLT_CmdUndo(CCommandContext& ctx);
int ZOLT_CmdConvert(CCommandContext& ctx);

// Text of a failed comparison of two images (mkpatch, diff): the modified image's tool speaks
// first; failures on the original's side leave their text in the original's tool. Empty when
// neither has one.
std::string ZOLT_PairFailureText(const CUmdTool& modified, const CUmdTool& original);
