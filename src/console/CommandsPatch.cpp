// Commands that make and apply patch files: mkpatch and patch.
#include <filesystem>
#include <system_error>

#include "console/CommandContext.h"
#include "console/CommandDryRun.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_File.h"
#include "file/ZOLT_OutputFile.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// Whether two disk paths name the same file (both must exist).
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string ZOLT_PairFailureText(const CUmdTool& modified, const CUmdTool& original) {
    for (const CUmdTool* pTool : {&modified, &original}) {
        const std::string strText = pTool->GetErrorText();
        if (!strText.empty() && strText != "OK") return strText;
    }
    for (const CUmdTool* pTool : {&modified, &original}) {
        const std::string strText = pTool->GetImageError();
        if (!strText.empty()) return strText;
    }
    return {};
}


int ZOLT_CmdMkPatch(CCommandContext& ctx) {
    const fs::path patchPath = ZOLT_DiskPath(ctx.Arg(2));
    if (const int nRefused = ctx.RefuseExistingOutput(patchPath)) return nRefused;
    std::error_code ec;
    const bool bExists = fs::exists(fs::symlink_status(patchPath, ec));
    // --force must never turn an image into a patch.
    for (size_t i = 0; i < 2; ++i)
        if (SameFile(patchPath, ZOLT_DiskPath(ctx.Arg(i))))
            return ctx.UsageError("PATCH names the same file as " + ctx.Arg(i));
    if (bExists && fs::is_directory(patchPath, ec)) return ctx.Fail(ZOLT_PathText(patchPath) + ": is a folder");

    CUmdTool original;
    CUmdTool modified;
    if (!ctx.OpenImage(original, ctx.Arg(0), false) || !ctx.OpenImage(modified, ctx.Arg(1), false))
        return kCmdFailed;

    // The patch appears under its name only when complete: a failed run neither leaves a half
    // patch nor spoils one that was already there.
    CZOLT_OutputFile patchOut(patchPath);
    if (!patchOut.Open()) return ctx.Fail(ZOLT_PathText(patchPath) + "\r\n打开文件失败");
    ctx.WatchProgress(modified);
    original.SetError("");
    modified.SetError("");
    if (!modified.CreatePatch(original, patchOut.File(), ctx.HasFlag("--verify")))
        return ctx.Fail("创建补丁失败\r\n" + ZOLT_PairFailureText(modified, original));
    if (patchOut.Commit()) return kCmdOk;
    return ctx.Fail("创建补丁失败\r\n" + ZOLT_PathText(patchPath) + ": " + patchOut.ErrorText());
}

int ZOLT_CmdPatch(CCommandContext& ctx) {
    const fs::path patchPath = ZOLT_DiskPath(ctx.Arg(1));
    std::error_code ec;
    if (!fs::is_regular_file(patchPath, ec)) return ctx.Fail(ZOLT_PathText(patchPath) + ": not a readable file");
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return kCmdFailed;
    CZOLT_File patchFile;
    if (!patchFile.OpenFile(patchPath, 1, 3)) return ctx.Fail(ZOLT_PathText(patchPath) + "\r\n打开文件失败");
    ctx.WatchProgress(tool);
    int nMayBeDamaged = 0;
    // A dry run writes nothing to the image, so it never leaves it damaged.
    if (ctx.HasFlag("--dry-run"))
        return ZOLT_PrintDryRun(ctx, tool, [&] { return tool.ApplyPatch(patchFile, nMayBeDamaged); },
                                "打补丁失败\r\n\r\n失败原因:\r\n");
    if (!tool.ApplyPatch(patchFile, nMayBeDamaged)) {
        // A failure while writing may have left the image half patched: say so.
        const std::string strHead = nMayBeDamaged ? "打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n"
                                                  : "打补丁失败\r\n\r\n失败原因:\r\n";
        return ctx.Fail(strHead + tool.GetErrorText());
    }
    return kCmdOk;
}
