#include "ui/logic/GamePanelData.h"

#include <cstring>

#include "file/ZOLT_Lang.h"
#include "tool/ZOLT_GameInfo.h"
#include "ui/logic/UiTexts.h"

namespace {

std::string Join(const std::vector<std::string>& parts, const char* pSep) {
    std::string strOut;
    for (const std::string& s : parts) strOut += (strOut.empty() ? "" : pSep) + s;
    return strOut;
}

// Missing and damaged identity files in one line, and the reason of each for the tooltip.
struct Problems {
    std::vector<std::string> missing, damaged, other, details;
    void Add(GameFileState state, const char* pName, const std::string& strWhy) {
        if (state == GameFileState::Ok) return;
        (state == GameFileState::Missing ? missing : damaged).push_back(pName);
        if (state == GameFileState::Damaged) details.push_back(std::string(pName) + ": " + strWhy);
    }
    std::string Line() const {
        std::vector<std::string> parts;
        if (!missing.empty()) parts.push_back(ZT("缺少 ") + Join(missing, ZT("、")));
        if (!damaged.empty()) parts.push_back(Join(damaged, ZT("、")) + ZT(" 已损坏"));
        parts.insert(parts.end(), other.begin(), other.end());
        return Join(parts, "; ");
    }
};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Why the icon cannot be shown, or empty.
std::string IconProblem(const std::vector<uint8_t>& png, const std::function<bool(const std::vector<uint8_t>&)>& fnDecodes) {
    uint32_t w = 0, h = 0;
    if (!ZOLT_PngSize(png, w, h)) return ZT("不是PNG图像");
    if (w > uint32_t(kGameIconMaxSide) || h > uint32_t(kGameIconMaxSide)) return ZOLT_Format(ZT("图像过大 (%u×%u)"), w, h);
    if (!fnDecodes || !fnDecodes(png)) return ZT("PNG图像无法解码");
    return {};
}

}  // namespace

bool ZOLT_PngSize(const std::vector<uint8_t>& png, uint32_t& nWidth, uint32_t& nHeight) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length 13, type, width, height.
    if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    nWidth = BigEndian32(png.data() + 16);
    nHeight = BigEndian32(png.data() + 20);
    return nWidth > 0 && nHeight > 0 && nWidth <= 0x7FFFFFFF && nHeight <= 0x7FFFFFFF;
}

GamePanelData ZOLT_MakeGamePanel(const GameIdentity& id,
                                 const std::function<bool(const std::vector<uint8_t>&)>& fnDecodes) {
    GamePanelData data;
    Problems problems;
    problems.Add(id.sfoState, kParamSfoName, id.strSfoProblem);
    GameFileState iconState = id.iconState;
    std::string strIconWhy = id.strIconProblem;
    if (iconState == GameFileState::Ok) {
        strIconWhy = IconProblem(id.icon, fnDecodes);
        if (strIconWhy.empty())
            data.icon = id.icon;
        else
            iconState = GameFileState::Damaged;
    }
    problems.Add(iconState, kIconName, strIconWhy);
    problems.Add(id.umdState, kUmdDataName, id.strUmdProblem);

    if (id.sfoState == GameFileState::Ok) {
        data.strTitle = id.sfo.Text("TITLE");
        if (data.strTitle.empty()) problems.other.push_back(ZT("PARAM.SFO 没有标题"));
    }
    // The identifier UMD_DATA.BIN carries ("ULJM-05047"), else the one of PARAM.SFO.
    data.strDiscId = id.umdState == GameFileState::Ok ? id.strDiscId : id.sfo.Text("DISC_ID");
    const std::string strVersion = id.sfo.Text("DISC_VERSION");
    if (!strVersion.empty()) data.strDiscId += (data.strDiscId.empty() ? "" : "  ") + (ZT("版本 ") + strVersion);
    data.strProblem = problems.Line();
    data.strProblemDetails = Join(problems.details, "\n");
    return data;
}
