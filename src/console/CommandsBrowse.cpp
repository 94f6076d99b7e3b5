// ls: the entries of a folder, or of the whole tree below it.
#include <charconv>
#include <ostream>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "tool/UmdTool.h"

namespace {

// v in decimal, with leading zeros to at least nWidth digits (printf's %0Nd for v >= 0).
void AppendPadded(std::string& strOut, uint64_t v, size_t nWidth) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const auto n = size_t(r.ptr - digits);
    if (n < nWidth) strOut.append(nWidth - n, '0');
    strOut.append(digits, n);
}

// The recording time as stored (local time of the recording; the offset byte is not applied):
// YYYY-MM-DD hh:mm:ss.
void AppendRecordTime(std::string& strOut, const uint8_t* pTime) {
    AppendPadded(strOut, 1900u + pTime[0], 4);
    // Two digits a field in one piece (a field byte may exceed 99: then as many as it takes).
    char text[5 * 4];
    size_t n = 0;
    for (int i = 1; i < 6; ++i) {
        text[n++] = i == 3 ? ' ' : i < 3 ? '-' : ':';
        const unsigned v = pTime[i];
        if (v >= 100) text[n++] = char('0' + v / 100);
        text[n++] = char('0' + v / 10 % 10);
        text[n++] = char('0' + v % 10);
    }
    strOut.append(text, n);
}

std::string FormatRecordTime(const uint8_t* pTime) {
    std::string strTime;
    AppendRecordTime(strTime, pTime);
    return strTime;
}

// One listing line; strDir and name make the path (strDir "" for the root). strLine is the
// caller's, so that a long listing reuses one buffer. A file in Form 2 sectors is of type "x" in
// the text (its export is not its listed size) and "form2" in JSON, whose type stays "f".
void PrintEntry(CCommandContext& ctx, const ListEntry& entry, bool bForm2, std::string_view strDir,
                std::string_view name, std::string& strLine) {
    strLine.clear();
    if (ctx.Json()) {
        strLine.append(strDir);
        if (!name.empty()) (strLine.empty() || strLine.back() != '/' ? strLine += '/' : strLine).append(name);
        ctx.Out() << CJsonWriter()
                         .BeginObject()
                         .Member("type", entry.m_bDir ? "d" : "f")
                         .Member("lba", uint64_t(entry.m_nLba))
                         .Member("size", uint64_t(entry.m_nSize))
                         .Member("time", FormatRecordTime(entry.m_RecordTime))
                         .Member("path", strLine)
                         .Member("form2", bForm2)
                         .EndObject()
                         .Text()
                  << '\n';
        return;
    }
    strLine += entry.m_bDir ? 'd' : bForm2 ? 'x' : 'f';
    strLine += '\t';
    AppendPadded(strLine, entry.m_nLba, 1);
    strLine += '\t';
    AppendPadded(strLine, entry.m_nSize, 1);
    strLine += '\t';
    AppendRecordTime(strLine, entry.m_RecordTime);
    strLine += '\t';
    const size_t nPathAt = strLine.size();
    ZOLT_AppendPrintable(strLine, strDir);
    if (!name.empty()) {
        if (strLine.size() == nPathAt || strLine.back() != '/') strLine += '/';
        ZOLT_AppendPrintable(strLine, name);
    }
    strLine += '\n';
    ctx.Out().write(strLine.data(), std::streamsize(strLine.size()));
}

// Lists one folder (strDir is "" for the root or "/A/B"); with bRecursive every folder below
// follows its own line. The image core refuses trees deeper than it can walk at open time,
// so the recursion is bounded.
bool ListDir(CUmdTool& tool, CCommandContext& ctx, const std::string& strDir, bool bRecursive) {
    DirEnt dir;
    if (!tool.FindDir(strDir, dir)) return false;
    std::string strLine;
    return tool.WalkTree(strDir, dir, [&](const TreeEntry& t) {
        PrintEntry(ctx, t.entry, tool.IsForm2File(t), t.strDir, t.entry.m_szName, strLine);
        return bRecursive ? WalkStep::kRecurse : WalkStep::kContinue;
    }) == WalkResult::kDone;
}

}  // namespace

int ZOLT_CmdLs(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), false)) return kCmdFailed;
    const IsoPath path = ZOLT_SplitIsoPath(ctx.Args().positional.size() > 1 ? ctx.Arg(1) : std::string());
    const bool bRecursive = ctx.HasFlag("-r");
    if (!path.IsRoot()) {
        ListEntry entry{};
        if (!tool.GetEntryInfo(path.strDir, path.strName, entry)) return ctx.FailTool(tool, path.Full());
        // A file is listed as its own single line, as ls does.
        if (!entry.m_bDir) {
            std::string strLine;
            PrintEntry(ctx, entry, tool.IsForm2File(path.strDir, path.strName), path.Full(), "", strLine);
            return kCmdOk;
        }
    }
    const std::string strDir = path.IsRoot() ? std::string() : path.Full();
    // A listing that stops on an image error leaves the tool's text alone: start from none so
    // the image core's reason is what gets reported.
    tool.SetError("");
    if (!ListDir(tool, ctx, strDir, bRecursive)) return ctx.FailTool(tool, ZT("listing failed"));
    return kCmdOk;
}
