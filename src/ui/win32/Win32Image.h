#pragma once
// PNG pictures decoded with WIC (the game's ICON0.PNG): no library of our own.
#include <windows.h>

#include <cstdint>
#include <vector>

// A 32-bit top-down bitmap of the PNG, scaled down (keeping its shape) to fit nMaxW x nMaxH;
// null when the bytes cannot be decoded.
HBITMAP ZOLT_DecodePng(const std::vector<uint8_t>& png, int nMaxW, int nMaxH);
