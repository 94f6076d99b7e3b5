// Commands that move file content in or out of an image: export, import, replace, write, grow.
#include <filesystem>
#include <system_error>

#include "console/CommandContext.h"
#include "console/CommandDryRun.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// The largest sector count an image can have: LBAs are signed 32-bit.
constexpr uint64_t kMaxSectors = 2147483647;

// Finds an existing file (not a folder) of the image; fails with the tool's text otherwise.
bool FindImageFile(CUmdTool& tool, CCommandContext& ctx, const IsoPath& path, int& nStatus) {
    ListEntry entry{};
    if (path.IsRoot()) {
        nStatus = ctx.Fail(ZT("/: the root folder is not a file"));
        return false;
    }
    if (!tool.GetEntryInfo(path.strDir, path.strName, entry)) {
        nStatus = ctx.FailTool(tool, path.Full() + ZT(": not in the image"));
        return false;
    }
    if (entry.m_bDir) {
        nStatus = ctx.Fail(path.Full() + ZT(": is a folder, not a file"));
        return false;
    }
    return true;
}

// The source of a replace or write must be a readable regular file: a folder opens on POSIX
// and would only fail half-way through the write. An import also takes a folder; a device or a
// pipe reports no size and would land as an empty or endless file. What is missing is left to
// the operation, which names it so.
bool CheckSourceFile(CCommandContext& ctx, const fs::path& source, int& nStatus, bool bFolderToo = false) {
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);
    const bool bTaken = fs::is_regular_file(st) || (bFolderToo && (fs::is_directory(st) || !fs::exists(st)));
    if (!bTaken) {
        nStatus = ctx.Fail(ZOLT_PathText(source) + ZT(": not a readable file"), ZOLT_StatusOfNonFile(source));
        return false;
    }
    return true;
}

// What replace and write share before they change anything: a readable source file, the image
// opened for writing, and an existing file of the image as the target.
bool PrepareFileWrite(CCommandContext& ctx, const fs::path& source, CUmdTool& tool, IsoPath& path, int& nStatus) {
    if (!CheckSourceFile(ctx, source, nStatus)) return false;
    nStatus = kCmdFailed;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return false;
    path = ZOLT_SplitIsoPath(ctx.Arg(1));
    if (!FindImageFile(tool, ctx, path, nStatus)) return false;
    ctx.WatchProgress(tool);
    tool.SetError("");
    return true;
}

}  // namespace

int ZOLT_CmdExport(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), false)) return kCmdFailed;
    const IsoPath path = ZOLT_SplitIsoPath(ctx.Arg(1));
    fs::path dest = ZOLT_DiskPath(ctx.Arg(2));
    ctx.WatchProgress(tool);
    ListEntry entry{};
    if (!path.IsRoot() && !tool.GetEntryInfo(path.strDir, path.strName, entry))
        return ctx.FailTool(tool, path.Full() + ZT(": not in the image"));
    tool.SetError("");
    if (path.IsRoot() || entry.m_bDir) {
        if (!tool.ExportDir(dest, path.IsRoot() ? std::string() : path.Full()))
            return ctx.FailTool(tool, ZT("export failed"));
        return kCmdOk;
    }
    // Like cp: a file exported to an existing folder lands inside it under its own name, which
    // must be one disk name and nothing more (on Windows "C:X" would leave the folder).
    std::error_code ec;
    if (fs::is_directory(dest, ec)) {
        const std::string strDiskName = CUmdTool::DiskNameOf(entry);
        if (!ZOLT_IsDiskName(strDiskName)) return ctx.Fail(path.Full() + ZT(": the name cannot be a disk file name"));
        dest /= ZOLT_PathFromText(strDiskName);
    }
    // Export replaces its target: never the image it reads from.
    if (fs::equivalent(dest, ZOLT_DiskPath(ctx.Arg(0)), ec) && !ec)
        return ctx.Fail(ZOLT_PathText(dest) + ZT(": is the image being read"));
    if (!tool.ExportFile(dest, path.strDir, path.strName)) return ctx.FailTool(tool, ZT("export failed"));
    return kCmdOk;
}

int ZOLT_CmdImport(CCommandContext& ctx) {
    int nStatus = kCmdFailed;
    if (!CheckSourceFile(ctx, ZOLT_DiskPath(ctx.Arg(1)), nStatus, true)) return nStatus;
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return kCmdFailed;
    const std::string strIsoDir = ctx.Args().positional.size() > 2 ? ctx.Arg(2) : std::string();
    ctx.WatchProgress(tool);
    tool.SetError("");
    const auto fnImport = [&] { return tool.Import(ZOLT_DiskPath(ctx.Arg(1)), strIsoDir); };
    if (ctx.HasFlag("--dry-run")) return ZOLT_PrintDryRun(ctx, tool, fnImport);
    if (!fnImport()) return ctx.FailTool(tool, ZT("import failed"));
    return kCmdOk;
}

int ZOLT_CmdReplace(CCommandContext& ctx) {
    const fs::path source = ZOLT_DiskPath(ctx.Arg(2));
    int nStatus = kCmdFailed;
    CUmdTool tool;
    IsoPath path;
    if (!PrepareFileWrite(ctx, source, tool, path, nStatus)) return nStatus;
    const auto fnReplace = [&] { return tool.ReplaceFile(path.strDir, path.strName, source); };
    if (ctx.HasFlag("--dry-run")) return ZOLT_PrintDryRun(ctx, tool, fnReplace);
    if (!fnReplace()) return ctx.FailTool(tool, ZT("replace failed"));
    return kCmdOk;
}

int ZOLT_CmdWrite(CCommandContext& ctx) {
    const std::optional<uint64_t> offset = ZOLT_ParseNumber(ctx.Arg(2));
    // The image core takes offsets up to 2 GiB less one byte.
    if (!offset || *offset > 2147483647u)
        return ctx.UsageError("'" + ctx.Arg(2) + ZT("' is not an offset (0 to 2147483647, or 0x0 to 0x7FFFFFFF)"));
    const fs::path source = ZOLT_DiskPath(ctx.Arg(3));
    int nStatus = kCmdFailed;
    CUmdTool tool;
    IsoPath path;
    if (!PrepareFileWrite(ctx, source, tool, path, nStatus)) return nStatus;
    const auto fnWrite = [&] { return tool.ImportToOffset(path.strDir, path.strName, uint32_t(*offset), source); };
    if (ctx.HasFlag("--dry-run")) return ZOLT_PrintDryRun(ctx, tool, fnWrite);
    if (!fnWrite()) return ctx.FailTool(tool, ZT("write failed"));
    return kCmdOk;
}

int ZOLT_CmdUndo(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return kCmdFailed;
    tool.SetError("");
    if (!tool.Undo()) return ctx.FailTool(tool, ZT("undo failed"));
    return kCmdOk;
}

int ZOLT_CmdGrow(CCommandContext& ctx) {
    const std::optional<uint64_t> count = ZOLT_ParseNumber(ctx.Arg(1));
    if (!count || *count > kMaxSectors)
        return ctx.UsageError("'" + ctx.Arg(1) + ZT("' is not a sector count (0 to 2147483647)"));
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), true)) return kCmdFailed;
    const uint64_t nTotal = tool.GetSpace().nTotal;
    if (*count > kMaxSectors - nTotal)
        return ctx.Fail(ctx.Arg(0) + ZT(": the image has ") + std::to_string(nTotal) + ZT(" sectors and can take at most ") +
                        std::to_string(kMaxSectors - nTotal) + ZT(" more"));
    const bool bDryRun = ctx.HasFlag("--dry-run");
    // A count the disk cannot hold is refused before the image is touched.
    std::error_code ec;
    const fs::space_info space = fs::space(ZOLT_PathFromText(ctx.Arg(0)), ec);
    const uint64_t nBytes = *count * uint64_t(tool.Image()->m_nSectorSize);
    if (!ec && nBytes > space.available)
        return ctx.Fail(ctx.Arg(0) + ": " + std::to_string(*count) + ZT(" sectors need ") + std::to_string(nBytes) +
                        ZT(" bytes, the disk has ") + std::to_string(space.available) + ZT(" free"));
    ctx.WatchProgress(tool);
    tool.SetError("");
    // Growing by nothing writes nothing, but an image that takes no writes still refuses it.
    const auto fnGrow = [&] { return tool.AddSectors(int32_t(*count)); };
    if (bDryRun) return ZOLT_PrintDryRun(ctx, tool, fnGrow);
    if (!fnGrow()) return ctx.FailTool(tool, ZT("growing the image failed"));
    return kCmdOk;
}
