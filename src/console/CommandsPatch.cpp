// Commands that make and apply patch files: mkpatch and patch.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "console/CommandContext.h"
#include "console/CommandDryRun.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_File.h"
#include "file/ZOLT_OutputFile.h"
#include "patch/ZOLT_PatchStage.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// Whether two disk paths name the same file (both must exist).
bool SameFile(const fs::path& a, const fs::path& b) {
    // With an error code, equivalent reports a missing path through ec instead of throwing. A path
    // that does not exist yet therefore counts as a different file, which lets mkpatch test an
    // output it has still to create.
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// What a whole-image patch changes, as a dry run prints it.
void PrintImagePatchPlan(CCommandContext& ctx, const CUmdTool::ImagePatchResult& r) {
    // Whole units only, since the division drops a remainder; nUnit must not be zero. With a unit
    // of 2048, 10240 old bytes and 14336 new bytes give 5 and 7 sectors, so the image grows by 2.
    const uint64_t nOldSectors = r.nOldBytes / r.nUnit, nNewSectors = r.nNewBytes / r.nUnit;
    if (ctx.Json()) {
        CJsonWriter json;
        // The counts are unsigned, so image_grows_by compares before it subtracts: 5 new sectors
        // against 7 old would otherwise wrap to a huge number. It is 0 unless the new image is
        // larger.
        json.BeginObject()
            .Member("format", zolt::patch::PatchKindName(r.kind))
            .Member("sector_bytes", uint64_t(r.nUnit))
            .Member("old_bytes", r.nOldBytes)
            .Member("new_bytes", r.nNewBytes)
            .Member("image_grows_by", nNewSectors > nOldSectors ? nNewSectors - nOldSectors : 0)
            .Member("changed_sectors", r.nChangedSectors)
            .Key("runs")
            .BeginArray();
        for (const auto& [nFirst, nCount] : r.changedRuns)
            json.BeginObject().Member("first", nFirst).Member("count", nCount).EndObject();
        json.EndArray().Key("files").BeginArray();
        for (const std::string& strPath : r.changedPaths) json.String(strPath);
        json.EndArray().EndObject();
        ctx.Out() << json.Text() << "\n";
        return;
    }
    ctx.Out() << zolt::patch::PatchKindName(r.kind) << ZT(" patch changes ") << r.nChangedSectors << ZT(" of ")
              << nNewSectors << ZT(" sectors (") << r.nUnit << ZT(" bytes each)\n");
    // A run is a first sector and a count, printed as an inclusive range: first 16 with count 4
    // gives "sectors 16-19 (4)". The arithmetic relies on a count of at least 1.
    for (const auto& [nFirst, nCount] : r.changedRuns)
        ctx.Out() << ZT("sectors ") << nFirst << "-" << nFirst + nCount - 1 << " (" << nCount << ")\n";
    for (const std::string& strPath : r.changedPaths) ctx.Out() << ZT("changes ") << ZOLT_Printable(strPath) << "\n";
    if (nNewSectors > nOldSectors)
        ctx.Out() << ZT("image grows by ") << nNewSectors - nOldSectors << ZT(" sectors\n");
    else
        ctx.Out() << ZT("image keeps its size\n");
}

// xdelta, BPS, UPS, IPS and PPF patches: the whole image's bytes.
int ApplyImagePatchCommand(CCommandContext& ctx, CUmdTool& tool, CZOLT_File& patchFile, const fs::path& patchPath) {
    const bool bDryRun = ctx.HasFlag("--dry-run");
    CUmdTool::ImagePatchResult result;
    int nMayBeDamaged = 0;
    // One call serves both the dry run and the real one. The result is printed only for a dry run;
    // a real run that succeeds prints nothing here.
    if (tool.ApplyImagePatch(patchFile, ZOLT_PathText(patchPath.filename()), bDryRun, result, nMayBeDamaged)) {
        if (bDryRun) PrintImagePatchPlan(ctx, result);
        return kCmdOk;
    }
    // nMayBeDamaged starts at 0, so the heading warns of a damaged image only when ApplyImagePatch
    // has set it.
    const std::string strHead = nMayBeDamaged ? ZT("打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n")
                                              : ZT("打补丁失败\r\n\r\n失败原因:\r\n");
    return ctx.Fail(strHead + tool.GetErrorText());
}

}  // namespace

// Making a patch involves two images and either may hold the reason for a failure. The tools' own
// error texts are searched first, modified before original, then the image errors in the same
// order. An error text on the original thus wins over an image error on the modified one. "OK"
// counts as no error, and the result is empty when neither image has anything to tell.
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


namespace {

// A whole-image patch of the images' bytes as their user sees them, in the format named.
bool MakeImagePatch(const std::string& strFormat, zolt::patch::Secondary secondary, CUmdTool& original,
                    CUmdTool& modified, CZOLT_xFile& out, std::string& strError) {
    zolt::patch::ImageView from(*original.Image()), to(*modified.Image());
    // Only xdelta uses the secondary compressor. PPF is the fall-through for every other name, so
    // the caller must have checked the format, and a new one needs its own test before the last
    // return.
    if (strFormat == "xdelta") return zolt::patch::MakeVcdiff(from, to, out, strError, secondary);
    if (strFormat == "bps") return zolt::patch::MakeBps(from, to, out, strError);
    return zolt::patch::MakePpf(from, to, out, strError);
}

}  // namespace

int ZOLT_CmdMkPatch(CCommandContext& ctx) {
    std::string strFormat = "zopk";
    // HasFlag finds the option given without a value, FlagValue the one with a value. When neither
    // matches, the default zopk stands.
    if (ctx.HasFlag("--format")) return ctx.UsageError(ZT("--format takes a value"));
    if (ctx.FlagValue("--format", strFormat) && strFormat != "zopk" && strFormat != "xdelta" && strFormat != "bps" &&
        strFormat != "ppf")
        return ctx.UsageError(ZT("--format takes zopk, xdelta, bps or ppf, not '") + strFormat + "'");
    if (strFormat != "zopk" && (ctx.HasFlag("--verify") || ctx.HasFlag("--delta")))
        return ctx.UsageError(ZT("--verify and --delta are for zopk patches (the other formats always carry their checks)"));
    zolt::patch::Secondary secondary = zolt::patch::Secondary::kLzma;
    std::string strSecondary;
    if (ctx.HasFlag("--secondary")) return ctx.UsageError(ZT("--secondary takes a value"));
    if (ctx.FlagValue("--secondary", strSecondary)) {
        if (strFormat != "xdelta") return ctx.UsageError(ZT("--secondary is for --format xdelta"));
        if (!zolt::patch::SecondaryNamed(strSecondary, secondary))
            return ctx.UsageError(ZT("--secondary takes lzma, djw, fgk or none, not '") + strSecondary + "'");
    }
    const fs::path patchPath = ZOLT_DiskPath(ctx.Arg(2));
    if (const int nRefused = ctx.RefuseExistingOutput(patchPath)) return nRefused;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    const bool bExists = fs::exists(fs::symlink_status(patchPath, ec));
    // --force must never turn an image into a patch.
    for (size_t i = 0; i < 2; ++i)
        if (SameFile(patchPath, ZOLT_DiskPath(ctx.Arg(i))))
            return ctx.UsageError(ZT("PATCH names the same file as ") + ctx.Arg(i));
    // is_directory follows links, so a link to a folder is refused as well.
    if (bExists && fs::is_directory(patchPath, ec)) return ctx.Fail(ZOLT_PathText(patchPath) + ZT(": is a folder"));

    CUmdTool original;
    CUmdTool modified;
    if (!ctx.OpenImage(original, ctx.Arg(0), false) || !ctx.OpenImage(modified, ctx.Arg(1), false))
        return kCmdFailed;

    // The patch appears under its name only when complete: a failed run neither leaves a half
    // patch nor spoils one that was already there.
    CZOLT_OutputFile patchOut(patchPath);
    if (!patchOut.Open()) return ctx.Fail(ZOLT_PathText(patchPath) + ZT("\r\n打开文件失败"));
    ctx.WatchProgress(modified);
    // Texts left over from opening the images are cleared, or ZOLT_PairFailureText could report
    // them as the reason CreatePatch failed.
    original.SetError("");
    modified.SetError("");
    // The two ways report differently: whole-image formats fill strError, while zopk leaves its
    // reason in the two tools.
    if (strFormat != "zopk") {
        std::string strError;
        if (!MakeImagePatch(strFormat, secondary, original, modified, patchOut.File(), strError))
            return ctx.Fail(ZT("创建补丁失败\r\n") + strError);
    } else if (!modified.CreatePatch(original, patchOut.File(), ctx.HasFlag("--verify"), ctx.HasFlag("--delta")))
        return ctx.Fail(ZT("创建补丁失败\r\n") + ZOLT_PairFailureText(modified, original));
    // Every failure above returns before this step, so only a finished patch is committed. A
    // commit that fails with EBUSY gets its own exit status, kCmdInUse.
    if (patchOut.Commit()) return kCmdOk;
    return ctx.Fail(ZT("创建补丁失败\r\n") + ZOLT_PathText(patchPath) + ": " + patchOut.ErrorText(),
                    patchOut.LastErrno() == EBUSY ? kCmdInUse : kCmdFailed);
}

int ZOLT_CmdPatch(CCommandContext& ctx) {
    const fs::path patchPath = ZOLT_DiskPath(ctx.Arg(1));
    std::error_code ec;
    // Tested before the image is opened for writing, so a wrong patch path ends the command with
    // the image untouched.
    if (!fs::is_regular_file(patchPath, ec))
        return ctx.Fail(ZOLT_PathText(patchPath) + ZT(": not a readable file"), ZOLT_StatusOfNonFile(patchPath));
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return kCmdFailed;
    CZOLT_File patchFile;
    if (!patchFile.OpenFile(patchPath, 1, 3))
        return ctx.Fail(ZOLT_PathText(patchPath) + ZT("\r\n打开文件失败"), ZOLT_StatusOfErrno(patchFile.LastOpenErrno()));
    ctx.WatchProgress(tool);
    // A patch shorter than 16 bytes leaves the rest of head zero, and nHead tells SniffPatch how
    // many bytes were really read.
    uint8_t head[16] = {};
    const uint32_t nHead = patchFile.Read(head, sizeof head);
    if (zolt::patch::IsImagePatch(zolt::patch::SniffPatch(head, nHead)))
        return ApplyImagePatchCommand(ctx, tool, patchFile, patchPath);
    // Sniffing moved the read position past the head; ApplyPatch has to start at the patch's first
    // byte.
    if (!patchFile.Seek(0)) return ctx.Fail(ZOLT_PathText(patchPath) + ZT("\r\n读取文件失败"));
    int nMayBeDamaged = 0;
    // A dry run writes nothing to the image, so it never leaves it damaged.
    if (ctx.HasFlag("--dry-run"))
        return ZOLT_PrintDryRun(ctx, tool, [&] { return tool.ApplyPatch(patchFile, nMayBeDamaged); },
                                ZT("打补丁失败\r\n\r\n失败原因:\r\n"));
    if (!tool.ApplyPatch(patchFile, nMayBeDamaged)) {
        // A failure while writing may have left the image half patched: say so.
        const std::string strHead = nMayBeDamaged ? ZT("打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n")
                                                  : ZT("打补丁失败\r\n\r\n失败原因:\r\n");
        return ctx.Fail(strHead + tool.GetErrorText());
    }
    return kCmdOk;
}
