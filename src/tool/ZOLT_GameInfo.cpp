#include "tool/ZOLT_GameInfo.h"

#include <algorithm>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_bufFile.h"
#include "tool/UmdTool.h"

namespace {

// Real files are a few kilobytes; anything far larger is not what the name promises, and is
// not read into memory.
constexpr uint32_t kMaxSfo = 1u << 20;
constexpr uint32_t kMaxIcon = 4u << 20;
constexpr uint32_t kUmdDataRead = 256;  // the identifier is in the first few bytes
constexpr size_t kMaxDiscId = 32;

// Reads up to nMax bytes of a file of the image. Missing: the state says so; a larger file
// with bWhole is Damaged.
GameFileState ReadSmall(CUmdTool& tool, const std::string& strDir, const char* pName, uint32_t nMax, bool bWhole,
                        std::vector<uint8_t>& out, std::string& strProblem) {
    DirEnt ent;
    if (!tool.FindEntry(strDir, pName, ent) || ent.IsDir()) {
        strProblem = ZT("not in the image");
        return GameFileState::Missing;
    }
    if (bWhole && ent.Size() > nMax) {
        strProblem = ZT("too large (") + std::to_string(ent.Size()) + ZT(" bytes)");
        return GameFileState::Damaged;
    }
    out.assign(std::min(ent.Size(), nMax), 0);
    CZOLT_bufFile buf(out.data(), uint32_t(out.size()), true);
    if (!out.empty() && !tool.Image()->ReadFile(ent, buf, int64_t(out.size()), 0)) {
        strProblem = ZT("cannot be read");
        out.clear();
        return GameFileState::Damaged;
    }
    return GameFileState::Ok;
}

}  // namespace

bool ZOLT_ParseUmdDataId(const uint8_t* pData, size_t nSize, std::string& strId, std::string& strError) {
    size_t n = 0;
    while (n < nSize && n <= kMaxDiscId && pData[n] != '|') ++n;
    if (n == nSize || n > kMaxDiscId) {
        strError = ZT("no identifier ended by '|'");
        return false;
    }
    for (size_t i = 0; i < n; ++i)
        if (pData[i] <= 0x20 || pData[i] >= 0x7F) {
            strError = ZT("the identifier holds a byte that is not a visible ASCII character");
            return false;
        }
    if (n == 0) {
        strError = ZT("the identifier is empty");
        return false;
    }
    strId.assign(reinterpret_cast<const char*>(pData), n);
    return true;
}

GameIdentity ZOLT_ReadGameIdentity(CUmdTool& tool, bool bWithIcon) {
    GameIdentity id;
    if (!tool.IsImageOpen()) return id;
    // Lookups of absent files set the tool's text; the user asked for nothing that failed.
    const std::string strKeep = tool.GetErrorText();

    std::vector<uint8_t> bytes;
    id.sfoState = ReadSmall(tool, kParamSfoDir, kParamSfoName, kMaxSfo, true, bytes, id.strSfoProblem);
    if (id.sfoState == GameFileState::Ok && !ZOLT_ParsePsf(bytes.data(), bytes.size(), id.sfo, id.strSfoProblem))
        id.sfoState = GameFileState::Damaged;

    id.umdState = ReadSmall(tool, "", kUmdDataName, kUmdDataRead, false, bytes, id.strUmdProblem);
    if (id.umdState == GameFileState::Ok &&
        !ZOLT_ParseUmdDataId(bytes.data(), bytes.size(), id.strDiscId, id.strUmdProblem))
        id.umdState = GameFileState::Damaged;

    if (bWithIcon)
        id.iconState = ReadSmall(tool, kParamSfoDir, kIconName, kMaxIcon, true, id.icon, id.strIconProblem);
    tool.SetError(strKeep);
    return id;
}
