#include "ui/logic/DisplayCheck.h"

#include <string_view>

bool ZOLT_HaveDisplay(const ZOLT_EnvLookup& getEnv) {
    auto set = [&](const char* pName) {
        const char* pValue = getEnv(pName);
        return pValue && *pValue;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    const char* pPlatform = getEnv("QT_QPA_PLATFORM");
    if (!pPlatform) return false;
    // "offscreen", "minimal", "vnc", "eglfs", "linuxfb" ... work without a desktop session;
    // "xcb" and "wayland" need the variables checked above. Options follow a ":".
    const std::string_view strPlatform(pPlatform);
    const std::string_view strName = strPlatform.substr(0, strPlatform.find(':'));
    return !strName.empty() && strName != "xcb" && strName.substr(0, 7) != "wayland";
}

std::string ZOLT_NoDisplayText() {
    return "zolt_umd: no display found (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot open; "
           "the console mode works without one: see 'zolt_umd --help'.";
}
