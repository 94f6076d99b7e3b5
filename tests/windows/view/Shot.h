#pragma once
// A picture of a window as it draws itself (WM_PRINT, so no screen is needed), saved as PNG
// with WIC: the Windows window's screenshots for docs/.
#include <windows.h>

#include <filesystem>

bool ZOLT_SaveWindowPng(HWND hWnd, const std::filesystem::path& file);
