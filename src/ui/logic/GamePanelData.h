#pragma once
// What the game panel beside the list shows of the open image: its icon (PSP_GAME/ICON0.PNG),
// title, disc identifier and version, and one line naming what is missing or damaged, with the
// reason of each for its tooltip. Decoding the picture is the view's; the rest is decided here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GameIdentity;

// The size game icons are made in; larger pictures are scaled down to it.
inline constexpr int kGameIconWidth = 144;
inline constexpr int kGameIconHeight = 80;
// Sides beyond this are not decoded: no icon is that large, and the picture would only cost memory.
inline constexpr int kGameIconMaxSide = 1024;

struct GamePanelData {
    std::vector<uint8_t> icon;  // PNG bytes the view can decode; empty: no icon shown
    std::string strTitle;
    std::string strDiscId;         // "ULJM-05047  版本 1.00"
    std::string strProblem;        // one line; empty when all is well
    std::string strProblemDetails; // one line a damaged file, joined with "\n"
};

// The width and height a PNG's header gives; false when the bytes are no PNG.
[[nodiscard]] bool ZOLT_PngSize(const std::vector<uint8_t>& png, uint32_t& nWidth, uint32_t& nHeight);

// fnDecodes tells whether the view can decode the icon's bytes.
GamePanelData ZOLT_MakeGamePanel(const GameIdentity& id, const std::function<bool(const std::vector<uint8_t>&)>& fnDecodes);
