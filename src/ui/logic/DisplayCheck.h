#pragma once
// Whether a window can be shown at all; without one the program points to the console mode
// instead of letting the toolkit abort. Free of Qt so it can be checked before Qt starts.
#include <functional>
#include <string>

using ZOLT_EnvLookup = std::function<const char*(const char*)>;

// True when DISPLAY or WAYLAND_DISPLAY is set, or a platform that needs no display (such as
// offscreen) is chosen through QT_QPA_PLATFORM.
bool ZOLT_HaveDisplay(const ZOLT_EnvLookup& getEnv);

// The one line printed when there is none.
std::string ZOLT_NoDisplayText();
