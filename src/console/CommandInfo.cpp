// info: what an image is and holds, as "KEY: VALUE" lines or one JSON object.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/InfoFields.h"
#include "console/JsonWriter.h"
#include "iso/ZOLT_BlockStore.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_GameInfo.h"

namespace {

using Value = InfoFields::Value;

// An identifier field of the volume descriptor without its padding blanks.
std::string Identifier(const uint8_t* pField, size_t nLen) {
    std::string strText(reinterpret_cast<const char*>(pField), nLen);
    const size_t nEnd = strText.find_last_not_of(std::string(" \0", 2));
    return nEnd == std::string::npos ? std::string() : strText.substr(0, nEnd + 1);
}

// "a, b, c" of the texts a list gives.
template <class List, class Fn>
std::string Joined(const List& list, Fn text) {
    std::string s;
    for (const auto& item : list) s += (s.empty() ? "" : ", ") + text(item);
    return s;
}

void AddSectorFormat(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    const int32_t nMode = image.m_nSectorMode;
    fields.Line("sector format", nMode == 0 ? "2048" : "raw Mode " + std::to_string(nMode));
    fields.Member("sector_format", InfoFields::Number(nMode == 0 ? 2048 : 2352));
    fields.Member("sector_mode", nMode == 0 ? InfoFields::Null() : InfoFields::Number(uint64_t(nMode)));
}

// A compressed image: its kind, blocks and how much smaller it is than the image it holds. The
// members are there for every image, null for one that is not compressed.
void AddContainer(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    const auto* pStore = dynamic_cast<const CZOLT_BlockStore*>(image.Store());
    if (!pStore) {
        for (const char* pName : {"container", "container_writable", "block_size", "blocks_plain", "blocks_compressed",
                                  "ratio"})
            fields.Member(pName, InfoFields::Null());
        return;
    }
    const bool bWritable = pStore->Kind() != StoreKind::kDax;
    const double dPercent = 100.0 * double(pStore->StoredBytes()) / double(pStore->UncompressedBytes());
    fields.Both("container", pStore->Name() + (bWritable ? "" : ", writes refused"), "container",
                InfoFields::Text(pStore->Name()));
    fields.Member("container_writable", InfoFields::Flag(bWritable));
    fields.Both("block size", std::to_string(pStore->BlockSize()), "block_size", InfoFields::Number(pStore->BlockSize()));
    fields.Both("blocks plain", std::to_string(pStore->PlainBlocks()), "blocks_plain",
                InfoFields::Number(pStore->PlainBlocks()));
    const uint64_t nCompressed = pStore->Blocks() - pStore->PlainBlocks();
    fields.Both("blocks compressed", std::to_string(nCompressed), "blocks_compressed", InfoFields::Number(nCompressed));
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f%%", dPercent);
    fields.Both("ratio", ratio, "ratio", [dPercent](CJsonWriter& json) { json.Decimal(dPercent, 1); });
}

// Every descriptor of the volume descriptor set by sector, and the trees besides the primary one.
void AddVolumeSet(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    using Descriptor = CZOLT_ISO_Interface::VolumeDescriptor;
    fields.Both("volume descriptors",
                Joined(image.m_Descriptors, [](const Descriptor& d) { return std::to_string(d.nLba) + ' ' + d.strName; }),
                "volume_descriptors", [&image](CJsonWriter& json) {
                    json.BeginArray();
                    for (const Descriptor& d : image.m_Descriptors)
                        json.BeginObject().Member("lba", uint64_t(d.nLba)).Member("name", d.strName).EndObject();
                    json.EndArray();
                });
    const std::string strTrees = Joined(image.m_OtherTrees, [](const std::string& t) { return t; });
    fields.Both("other trees", strTrees.empty() ? std::string("none") : strTrees + ", writes refused", "other_trees",
                [&image](CJsonWriter& json) {
                    json.BeginArray();
                    for (const std::string& t : image.m_OtherTrees) json.String(t);
                    json.EndArray();
                });
}

// Files on the volume's own structures or past its end: a line only when there are any, a
// list (maybe empty) always.
void AddMisplacedFiles(InfoFields& fields, const CZOLT_ISO_Interface& image) {
    using Overlap = CZOLT_ISO_Interface::StructureOverlap;
    const std::string strOn = Joined(image.m_Overlaps, [](const Overlap& o) {
        return o.strFile + " on " + o.strWhat + " (sector " + std::to_string(o.nLba) + ")";
    });
    const std::string strPast = Joined(image.m_PastVolumeFiles, [](const std::string& f) { return f; });
    if (!strOn.empty()) fields.Line("files on volume structures", strOn + ", writes refused");
    if (!strPast.empty()) fields.Line("files past the volume's end", strPast + ", writes refused");
    fields.Member("files_on_volume_structures", [&image](CJsonWriter& json) {
        json.BeginArray();
        for (const Overlap& o : image.m_Overlaps)
            json.BeginObject()
                .Member("path", o.strFile)
                .Member("on", o.strWhat)
                .Member("lba", uint64_t(o.nLba))
                .EndObject();
        json.EndArray();
    });
    fields.Member("files_past_volume_end", [&image](CJsonWriter& json) {
        json.BeginArray();
        for (const std::string& f : image.m_PastVolumeFiles) json.String(f);
        json.EndArray();
    });
}

// Whether `undo` can bring back the image as before its last change, and the space it takes.
void AddUndo(InfoFields& fields, const CZOLT_Journal::UndoInfo& undo) {
    std::string strText = "none";
    if (undo.bPresent)
        strText = undo.bUsable ? std::to_string(undo.nBytes) + " bytes, undo restores the image as before its last change"
                               : "unusable: " + undo.strWhy;
    Value value = InfoFields::Null();
    if (undo.bPresent)
        value = [undo](CJsonWriter& json) {
            json.BeginObject().Member("usable", undo.bUsable).Member("bytes", uint64_t(std::max<int64_t>(undo.nBytes, 0)));
            json.Key("problem");
            if (undo.bUsable)
                json.Null();
            else
                json.String(undo.strWhy);
            json.EndObject();
        };
    fields.Both("undo data", strText, "undo_data", std::move(value));
}

// The keys every game has, printed first in this order; any others follow in file order.
constexpr const char* kMainSfoKeys[] = {"TITLE", "DISC_ID", "DISC_VERSION", "PSP_SYSTEM_VER", "CATEGORY"};

std::string SfoText(const PsfEntry& e) {
    switch (e.kind) {
    case PsfEntry::Kind::Text: return e.strText;
    case PsfEntry::Kind::Integer: return std::to_string(e.uValue);
    case PsfEntry::Kind::Other: break;
    }
    char sz[64];
    std::snprintf(sz, sizeof sz, "(%u bytes of format 0x%04X)", e.uLength, unsigned(e.uFormat));
    return sz;
}

void WriteSfoEntry(CJsonWriter& json, const PsfEntry& e) {
    json.BeginObject().Member("key", e.strKey).Key("value");
    if (e.kind == PsfEntry::Kind::Text)
        json.String(e.strText);
    else if (e.kind == PsfEntry::Kind::Integer)
        json.Number(e.uValue);
    else
        json.Null();
    json.Member("format", uint64_t(e.uFormat)).Member("length", uint64_t(e.uLength)).EndObject();
}

// The game's identity: a damaged or missing file is one line, never a failure of the command.
void AddGameIdentity(InfoFields& fields, const GameIdentity& id) {
    auto problem = [](GameFileState state, const std::string& strWhy) {
        return (state == GameFileState::Damaged ? "damaged: " : "") + strWhy;
    };
    if (id.sfoState == GameFileState::Ok) {
        std::vector<PsfEntry> entries;
        for (const char* pKey : kMainSfoKeys)
            if (const PsfEntry* p = id.sfo.Find(pKey)) entries.push_back(*p);
        for (const PsfEntry& e : id.sfo.entries)
            if (std::find(std::begin(kMainSfoKeys), std::end(kMainSfoKeys), e.strKey) == std::end(kMainSfoKeys))
                entries.push_back(e);
        for (const PsfEntry& e : entries) fields.Line("PARAM.SFO " + e.strKey, SfoText(e));
        fields.Member("param_sfo", [entries = std::move(entries)](CJsonWriter& json) {
            json.BeginObject().Key("entries").BeginArray();
            for (const PsfEntry& e : entries) WriteSfoEntry(json, e);
            json.EndArray().EndObject();
        });
        fields.Member("param_sfo_problem", InfoFields::Null());
    } else {
        const std::string strProblem = problem(id.sfoState, id.strSfoProblem);
        fields.Both("PARAM.SFO", strProblem, "param_sfo", InfoFields::Null());
        fields.Member("param_sfo_problem", InfoFields::Text(strProblem));
    }
    const bool bUmdOk = id.umdState == GameFileState::Ok;
    const std::string strUmdProblem = bUmdOk ? std::string() : problem(id.umdState, id.strUmdProblem);
    if (bUmdOk)
        fields.Line("UMD_DATA.BIN disc identifier", id.strDiscId);
    else
        fields.Line("UMD_DATA.BIN", strUmdProblem);
    fields.Member("umd_data_bin_disc_identifier", bUmdOk ? InfoFields::Text(id.strDiscId) : InfoFields::Null());
    fields.Member("umd_data_bin_problem", InfoFields::TextOrNull(strUmdProblem));
}

}  // namespace

int ZOLT_CmdInfo(CCommandContext& ctx) {
    CUmdTool tool;
    if (!ctx.OpenImage(tool, ctx.Arg(0), false)) return kCmdFailed;
    const CZOLT_ISO_Interface& image = *tool.Image();
    const SpaceStat space = tool.GetSpace();
    InfoFields fields;
    AddSectorFormat(fields, image);
    AddContainer(fields, image);
    const std::string strSystem = Identifier(image.m_pvd + pvd::kSystemId, 32);
    const std::string strVolume = Identifier(image.m_pvd + pvd::kVolumeId, 32);
    fields.Both("system identifier", strSystem, "system_identifier", InfoFields::Text(strSystem));
    fields.Both("volume identifier", strVolume, "volume_identifier", InfoFields::Text(strVolume));
    const uint64_t nVersion = image.m_pvd[pvd::kFileStructureVersion];
    fields.Both("file structure version", std::to_string(nVersion), "file_structure_version",
                InfoFields::Number(nVersion));
    const std::string& strNotUmd = image.m_strNotUmd;
    fields.Both("UMD", strNotUmd.empty() ? "yes" : "no (" + strNotUmd + "), writes refused", "umd",
                InfoFields::Flag(strNotUmd.empty()));
    fields.Member("umd_refusal", InfoFields::TextOrNull(strNotUmd));
    AddVolumeSet(fields, image);
    const std::string strOtherFs = tool.OtherFileSystem();
    fields.Both("other file system", strOtherFs.empty() ? std::string("none") : strOtherFs + ", writes refused",
                "other_file_system", InfoFields::TextOrNull(strOtherFs));
    // Only a cut-off image gets this line: every other image file holds its whole volume.
    const uint64_t nMissing = uint64_t(std::max<int64_t>(tool.MissingSectors(), 0));
    if (nMissing > 0)
        fields.Line("image file",
                    "shorter than its volume, " + std::to_string(nMissing) + " sectors missing, writes refused");
    fields.Member("missing_sectors", InfoFields::Number(nMissing));
    AddMisplacedFiles(fields, image);
    fields.Both("total sectors", std::to_string(space.nTotal), "total_sectors", InfoFields::Number(space.nTotal));
    fields.Both("free sectors", std::to_string(space.nFree), "free_sectors", InfoFields::Number(space.nFree));
    fields.Both("free runs", std::to_string(space.nFreeRuns), "free_runs", InfoFields::Number(space.nFreeRuns));
    fields.Both("largest free run", std::to_string(space.nLargestRun), "largest_free_run",
                InfoFields::Number(space.nLargestRun));
    AddUndo(fields, tool.UndoState());
    AddGameIdentity(fields, ZOLT_ReadGameIdentity(tool, false));
    fields.Print(ctx.Out(), ctx.Json());
    return kCmdOk;
}
