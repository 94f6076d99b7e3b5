// convert: an image written anew in another stored kind.
#include <cstdio>
#include <ostream>
#include <string>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/ZOLT_Convert.h"

namespace {

const char* KindName(StoreKind kind) {
    switch (kind) {
        case StoreKind::kIso: return "ISO (2048-byte sectors)";
        case StoreKind::kCsoV1: return "CSO v1";
        case StoreKind::kCsoV2: return "CSO v2";
        case StoreKind::kZso: return "ZSO";
        case StoreKind::kDax: return "DAX";
        default: return "?";
    }
}

// The result line's figures by name; what an image without blocks lacks is null.
std::string ResultJson(const ConvertResult& r, StoreKind kind) {
    CJsonWriter json;
    json.BeginObject()
        .Member("input_kind", r.strInputKind)
        .Member("output_kind", KindName(kind))
        .Member("bytes_in", uint64_t(r.nBytesIn))
        .Member("bytes_out", uint64_t(r.nBytesOut))
        .Key("ratio");
    if (r.nBytesIn)
        json.Decimal(100.0 * double(r.nBytesOut) / double(r.nBytesIn), 1);
    else
        json.Null();
    if (r.nBlocks)
        json.Member("blocks", uint64_t(r.nBlocks)).Member("blocks_plain", uint64_t(r.nPlain));
    else
        json.MemberNull("blocks").MemberNull("blocks_plain");
    return json.Member("user_data_only", r.bRawUserData).EndObject().Text();
}

}  // namespace

int ZOLT_CmdConvert(CCommandContext& ctx) {
    ConvertOptions opt;
    std::string strValue;
    if (ctx.HasFlag("--format") || ctx.HasFlag("--level")) return ctx.UsageError("--format and --level take a value");
    if (ctx.FlagValue("--format", strValue)) {
        if (!ZOLT_ConvertKindNamed(strValue, opt.kind))
            return ctx.UsageError(ZT("--format takes iso, cso, cso2, zso or dax, not '") + strValue + "'");
    } else if (!ZOLT_ConvertKindOf(ctx.Arg(1), opt.kind)) {
        return ctx.UsageError(ZT("OUT's extension names no kind (.iso, .cso, .zso, .dax): give --format"));
    }
    if (ctx.FlagValue("--level", strValue)) {
        if (strValue.size() != 1 || strValue[0] < '1' || strValue[0] > '9')
            return ctx.UsageError(ZT("--level takes 1 to 9, not '") + strValue + "'");
        opt.nLevel = strValue[0] - '0';
    }
    if (const int nRefused = ctx.RefuseExistingOutput(ZOLT_PathFromText(ctx.Arg(1)))) return nRefused;
    opt.progress = [&ctx](uint64_t nDone, uint64_t nTotal) { ctx.Progress().Update(nDone, nTotal); };
    ctx.Progress().Start();
    ConvertResult r;
    const bool bOk = ZOLT_Convert(ZOLT_PathFromText(ctx.Arg(0)), ZOLT_PathFromText(ctx.Arg(1)), opt, r);
    ctx.Progress().Finish();
    if (!bOk) return ctx.Fail(r.strError, ZOLT_StatusOfErrno(r.nErrno));
    if (ctx.Json()) {
        ctx.Out() << ResultJson(r, opt.kind) << '\n';
        return kCmdOk;
    }
    if (r.bRawUserData)
        ctx.Out() << ZT("raw sectors of ") << r.strInputKind << ZT(": only their 2048 user bytes a sector were kept\n");
    char ratio[32] = "";
    if (r.nBytesIn) std::snprintf(ratio, sizeof ratio, " (%.1f%%)", 100.0 * double(r.nBytesOut) / double(r.nBytesIn));
    ctx.Out() << r.strInputKind << " -> " << KindName(opt.kind) << ": " << r.nBytesIn << ZT(" bytes -> ") << r.nBytesOut
              << ZT(" bytes") << ratio;
    if (r.nBlocks) ctx.Out() << ", " << r.nBlocks << ZT(" blocks, ") << r.nPlain << ZT(" stored plain");
    ctx.Out() << '\n';
    return kCmdOk;
}
