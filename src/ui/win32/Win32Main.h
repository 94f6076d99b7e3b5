#pragma once
#include <filesystem>

// Starts the Win32 window, with an image when one is given ("open with", a drop on the
// program's icon); returns the process exit code.
int ZOLT_RunWin32Window(const std::filesystem::path& image = {});
