#pragma once
// The handlers behind the command words; each returns the exit status. The argument count
// and the flags are checked by the dispatcher before a handler runs.
class CCommandContext;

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
