#pragma once
// Which game an image holds: PSP_GAME/PARAM.SFO, the disc identifier at the start of
// UMD_DATA.BIN and the icon PSP_GAME/ICON0.PNG. Reading them never changes the tool's error
// text, and a missing or damaged file is described, never an error of the image.
#include <cstdint>
#include <string>
#include <vector>

#include "tool/ZOLT_Psf.h"

class CUmdTool;

// The state of one identity file.
enum class GameFileState { Missing, Damaged, Ok };

struct GameIdentity {
    GameFileState sfoState = GameFileState::Missing;
    PsfFile sfo;
    std::string strSfoProblem;  // why the state is not Ok, one line

    GameFileState umdState = GameFileState::Missing;
    std::string strDiscId;  // "ULJM-05047"
    std::string strUmdProblem;

    GameFileState iconState = GameFileState::Missing;
    std::vector<uint8_t> icon;  // the PNG bytes as stored (not decoded here)
    std::string strIconProblem;
};

// Where the files live inside the image.
inline constexpr char kParamSfoDir[] = "/PSP_GAME";
inline constexpr char kParamSfoName[] = "PARAM.SFO";
inline constexpr char kUmdDataName[] = "UMD_DATA.BIN";
inline constexpr char kIconName[] = "ICON0.PNG";

// Reads what the open image holds; bWithIcon also reads the icon's bytes.
GameIdentity ZOLT_ReadGameIdentity(CUmdTool& tool, bool bWithIcon);

// The identifier at the start of UMD_DATA.BIN's text ("ULJM-05047|..."): false, with the
// reason, when the bytes do not begin with one.
[[nodiscard]] bool ZOLT_ParseUmdDataId(const uint8_t* pData, size_t nSize, std::string& strId, std::string& strError);
