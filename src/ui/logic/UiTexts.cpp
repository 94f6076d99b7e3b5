#include "ui/logic/UiTexts.h"

#include <cstdio>
#include <vector>


std::string ZOLT_WindowTitle(const char* pModeSuffix) {
    std::string strTitle = std::string(ui_text::kProductName) + " v" + ui_text::kVersion;
    if (pModeSuffix) strTitle += pModeSuffix;
    return strTitle;
}

std::string ZOLT_Format(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    va_list copy;
    va_copy(copy, args);
    const int nLen = std::vsnprintf(nullptr, 0, pFormat, copy);
    va_end(copy);
    std::string strOut;
    if (nLen > 0) {
        std::vector<char> buf(size_t(nLen) + 1);
        std::vsnprintf(buf.data(), buf.size(), pFormat, args);
        strOut.assign(buf.data(), size_t(nLen));
    }
    va_end(args);
    return strOut;
}
