// diff: what a patch between two images would carry and what it cannot, one line a file, from
// the comparison patch creation runs. The exit status is that of cmp: 0 when nothing differs,
// 1 when something does, 2 when the comparison could not be made.
#include <ostream>
#include <string>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImageDiff.h"
#include "tool/UmdTool.h"

using zolt::patch::CZOLT_ImageDiff;
using zolt::patch::DiffItem;
using zolt::patch::DiffKind;

namespace {

constexpr int kDiffSame = 0;
constexpr int kDiffDiffers = 1;
constexpr int kDiffTrouble = 2;

struct Line {
    std::string strKind;
    std::string strPath;
    std::string oldSize, newSize, oldLba, newLba;  // "-" where the image lacks it
    const char* pNote;                              // why a patch cannot carry it; null if it can
};

std::string Number(uint64_t n) { return std::to_string(n); }

Line LineOf(const DiffItem& item) {
    const bool bOld = item.kind != DiffKind::kAdded && item.kind != DiffKind::kNewFolder;
    const bool bNew = item.kind != DiffKind::kDeleted && item.kind != DiffKind::kDeletedFolder;
    Line line{"", item.Path(), bOld ? Number(item.oldEnt.Size()) : "-", bNew ? Number(item.ent.Size()) : "-",
              bOld ? Number(item.oldEnt.Lba()) : "-", bNew ? Number(item.ent.Lba()) : "-", nullptr};
    switch (item.kind) {
    case DiffKind::kAdded: line.strKind = "added"; break;
    case DiffKind::kChanged: line.strKind = "changed"; break;
    case DiffKind::kDeleted:
        line.strKind = "deleted";
        line.pNote = "not carried: a patch cannot delete files";
        break;
    case DiffKind::kNewFolder:
        line.strKind = "new-folder";
        line.pNote = "not carried: a patch cannot create folders, mkpatch refuses this pair";
        break;
    case DiffKind::kDeletedFolder:
        line.strKind = "deleted-folder";
        line.pNote = "not carried: a patch cannot delete folders";
        break;
    case DiffKind::kMoved:
        line.strKind = "moved";
        line.pNote = "not carried: a patch holds contents, the image it is applied to places them";
        break;
    case DiffKind::kGrownFolder:
        line.strKind = item.ent.Size() > item.oldEnt.Size() ? "grown-folder" : "shrunk-folder";
        line.pNote = "not carried: a folder's size follows from the files a patch adds to it";
        break;
    }
    return line;
}

// One JSON line: the text's columns by name, "-" as null, numbers as numbers.
std::string JsonLine(const Line& line) {
    auto field = [](CJsonWriter& json, const char* pName, const std::string& strValue) {
        json.Key(pName);
        if (strValue == "-")
            json.Null();
        else
            json.Number(std::stoull(strValue));
    };
    CJsonWriter json;
    json.BeginObject().Member("kind", line.strKind).Key("path");
    if (line.strPath == "-")
        json.Null();
    else
        json.String(line.strPath);
    field(json, "old_size", line.oldSize);
    field(json, "new_size", line.newSize);
    field(json, "old_lba", line.oldLba);
    field(json, "new_lba", line.newLba);
    json.Key("note");
    if (line.pNote)
        json.String(line.pNote);
    else
        json.Null();
    return json.EndObject().Text();
}

std::string FailureText(const CUmdTool& modified, const CUmdTool& original) {
    const std::string strText = ZOLT_PairFailureText(modified, original);
    return strText.empty() ? ZT("the comparison failed") : strText;
}

}  // namespace

int ZOLT_CmdDiff(CCommandContext& ctx) {
    CUmdTool original;
    CUmdTool modified;
    if (!ctx.OpenImage(original, ctx.Arg(0), false) || !ctx.OpenImage(modified, ctx.Arg(1), false))
        return kDiffTrouble;
    original.SetError("");
    modified.SetError("");
    CZOLT_ImageDiff diff(modified, original);
    uint64_t uTotal = 0;
    if (!diff.CheckPair() || !diff.CountBytes(uTotal)) {
        (void)ctx.Fail(FailureText(modified, original));
        return kDiffTrouble;
    }
    ctx.WatchProgress(modified);
    CUmdTool::ProgressScope scope(modified, uTotal);
    int nLines = 0;
    auto print = [&](const Line& line) {
        ctx.Progress().Finish();
        ++nLines;
        if (ctx.Json()) {
            ctx.Out() << JsonLine(line) << '\n';
            return;
        }
        ctx.Out() << line.strKind << '\t' << ZOLT_Printable(line.strPath) << '\t' << line.oldSize << '\t'
                  << line.newSize << '\t' << line.oldLba << '\t' << line.newLba;
        if (line.pNote) ctx.Out() << '\t' << line.pNote;
        ctx.Out() << '\n';
    };
    if (!diff.Run([&](const DiffItem& item) {
            print(LineOf(item));
            return true;
        })) {
        (void)ctx.Fail(FailureText(modified, original));
        return kDiffTrouble;
    }
    // A patch holds files only: the image it is applied to grows as those files need.
    const uint64_t nOld = original.GetSpace().nTotal, nNew = modified.GetSpace().nTotal;
    if (nOld != nNew)
        print({nNew > nOld ? "grown-image" : "shrunk-image", "-", Number(nOld * 2048), Number(nNew * 2048), "-", "-",
               "not carried: the image's size follows from the files a patch writes"});
    return nLines > 0 ? kDiffDiffers : kDiffSame;
}
