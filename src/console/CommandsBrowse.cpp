// Commands that only look at an image: info and ls.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <ostream>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/InfoFields.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_BlockStore.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_GameInfo.h"

namespace {

// An identifier field of the volume descriptor without its padding blanks.
std::string Identifier(const uint8_t* pField, size_t nLen) {
    std::string strText(reinterpret_cast<const char*>(pField), nLen);
    const size_t nEnd = strText.find_last_not_of(std::string(" \0", 2));
    return nEnd == std::string::npos ? std::string() : strText.substr(0, nEnd + 1);
}

const char* SectorFormatName(int32_t nMode) {
    switch (nMode) {
        case 0: return "2048";
        case 1: return "raw Mode 1";
        case 2: return "raw Mode 2";
        default: return "unknown";
    }
}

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

// The keys every game has, printed first in this order; any others follow in file order.
constexpr const char* kMainSfoKeys[] = {"TITLE", "DISC_ID", "DISC_VERSION", "PSP_SYSTEM_VER", "CATEGORY"};

void AddSfoEntry(InfoFields& fields, const PsfEntry& e) {
    switch (e.kind) {
    case PsfEntry::Kind::Text: fields.Text("PARAM.SFO", e.strKey, e.strText); break;
    case PsfEntry::Kind::Integer: fields.Number("PARAM.SFO", e.strKey, e.uValue); break;
    case PsfEntry::Kind::Other:
        char sz[64];
        std::snprintf(sz, sizeof sz, "(%u bytes of format 0x%04X)", e.uLength, unsigned(e.uFormat));
        fields.Text("PARAM.SFO", e.strKey, sz);
        break;
    }
}

// The game's identity: a damaged or missing file is one line, never a failure of the command.
void AddGameIdentity(InfoFields& fields, const GameIdentity& id) {
    if (id.sfoState == GameFileState::Ok) {
        for (const char* pKey : kMainSfoKeys)
            if (const PsfEntry* p = id.sfo.Find(pKey)) AddSfoEntry(fields, *p);
        for (const PsfEntry& e : id.sfo.entries)
            if (std::find(std::begin(kMainSfoKeys), std::end(kMainSfoKeys), e.strKey) == std::end(kMainSfoKeys))
                AddSfoEntry(fields, e);
    } else {
        fields.Text("PARAM.SFO", (id.sfoState == GameFileState::Damaged ? "damaged: " : "") + id.strSfoProblem);
    }
    if (id.umdState == GameFileState::Ok)
        fields.Text("UMD_DATA.BIN disc identifier", id.strDiscId);
    else
        fields.Text("UMD_DATA.BIN", (id.umdState == GameFileState::Damaged ? "damaged: " : "") + id.strUmdProblem);
}

// Every descriptor of the volume descriptor set by sector, and the trees besides the primary one.
void AddVolumeSet(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    std::string strSet, strTrees;
    for (const auto& d : image.m_Descriptors)
        strSet += (strSet.empty() ? "" : ", ") + std::to_string(d.nLba) + ' ' + d.strName;
    for (const std::string& t : image.m_OtherTrees) strTrees += (strTrees.empty() ? "" : ", ") + t;
    fields.Text("volume descriptors", strSet);
    fields.Text("other trees", strTrees.empty() ? std::string("none") : strTrees + ", writes refused");
}

// Only an image with a file on the volume's own structures or past its end gets these lines.
void AddMisplacedFiles(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    std::string strOn, strPast;
    for (const auto& o : image.m_Overlaps)
        strOn += (strOn.empty() ? "" : ", ") + o.strFile + " on " + o.strWhat + " (sector " + std::to_string(o.nLba) + ")";
    for (const std::string& f : image.m_PastVolumeFiles) strPast += (strPast.empty() ? "" : ", ") + f;
    if (!strOn.empty()) fields.Text("files on volume structures", strOn + ", writes refused");
    if (!strPast.empty()) fields.Text("files past the volume's end", strPast + ", writes refused");
}

// A compressed image: its kind, blocks and how much smaller it is than the image it holds.
void AddContainer(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    const auto* pStore = dynamic_cast<const CZOLT_BlockStore*>(image.Store());
    if (!pStore) return;
    fields.Text("container", pStore->Name() + (pStore->Kind() == StoreKind::kDax ? ", writes refused" : ""));
    fields.Number("block size", pStore->BlockSize());
    fields.Number("blocks plain", pStore->PlainBlocks());
    fields.Number("blocks compressed", pStore->Blocks() - pStore->PlainBlocks());
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f%%",
                  100.0 * double(pStore->StoredBytes()) / double(pStore->UncompressedBytes()));
    fields.Text("ratio", ratio);
}

// Whether `undo` can bring back the image as before its last change, and the space it takes.
std::string UndoText(const CZOLT_Journal::UndoInfo& undo) {
    if (!undo.bPresent) return "none";
    if (undo.bUsable) return std::to_string(undo.nBytes) + " bytes, undo restores the image as before its last change";
    return "unusable: " + undo.strWhy;
}

}  // namespace

int ZOLT_CmdInfo(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), false)) return kCmdFailed;
    const CZOLT_ISO_Interface& image = *tool.Image();
    const SpaceStat space = tool.GetSpace();
    InfoFields fields;
    fields.Text("sector format", SectorFormatName(image.m_nSectorMode));
    AddContainer(fields, image);
    fields.Text("system identifier", Identifier(image.m_pvd + pvd::kSystemId, 32));
    fields.Text("volume identifier", Identifier(image.m_pvd + pvd::kVolumeId, 32));
    fields.Number("file structure version", image.m_pvd[pvd::kFileStructureVersion]);
    fields.Text("UMD", image.m_strNotUmd.empty() ? "yes" : "no (" + image.m_strNotUmd + "), writes refused");
    AddVolumeSet(fields, image);
    fields.Text("other file system",
                tool.OtherFileSystem().empty() ? std::string("none") : tool.OtherFileSystem() + ", writes refused");
    // Only a cut-off image gets this line: every other image file holds its whole volume.
    if (tool.MissingSectors() > 0)
        fields.Text("image file", "shorter than its volume, " + std::to_string(tool.MissingSectors()) +
                                      " sectors missing, writes refused");
    AddMisplacedFiles(fields, image);
    fields.Number("total sectors", space.nTotal);
    fields.Number("free sectors", space.nFree);
    fields.Number("free runs", space.nFreeRuns);
    fields.Number("largest free run", space.nLargestRun);
    fields.Text("undo data", UndoText(tool.UndoState()));
    AddGameIdentity(fields, ZOLT_ReadGameIdentity(tool, false));
    fields.Print(ctx.Out(), ctx.Json());
    return kCmdOk;
}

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
