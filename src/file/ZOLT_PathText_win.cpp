// On Windows a path is UTF-16: converted from and to the UTF-8 texts with the system's own
// converter, never with the C runtime's code page (which cannot hold Chinese names).
#include <windows.h>

#include <cctype>
#include <string_view>

#include "file/ZOLT_PathText.h"
#include "file/ZOLT_WinText.h"

std::string ZOLT_WideToText(std::wstring_view text) {
    if (text.empty()) return {};
    const int nLen = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (nLen <= 0) return {};
    std::string strOut(size_t(nLen), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), strOut.data(), nLen, nullptr, nullptr);
    return strOut;
}

std::wstring ZOLT_TextToWide(std::string_view text) {
    if (text.empty()) return {};
    const int nLen = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (nLen <= 0) return {};
    std::wstring strOut(size_t(nLen), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), strOut.data(), nLen);
    return strOut;
}

std::filesystem::path ZOLT_PathFromText(const std::string& strText) {
    return std::filesystem::path(ZOLT_TextToWide(strText));
}

std::string ZOLT_PathText(const std::filesystem::path& path) { return ZOLT_WideToText(path.native()); }

bool ZOLT_IsPathSeparator(char c) { return c == '/' || c == '\\'; }

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, with any extension.
bool IsDeviceName(const std::string& strName) {
    std::string strBase = strName.substr(0, strName.find('.'));
    for (char& c : strBase) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* p : {"CON", "PRN", "AUX", "NUL"})
        if (strBase == p) return true;
    return strBase.size() == 4 && (strBase.compare(0, 3, "COM") == 0 || strBase.compare(0, 3, "LPT") == 0) &&
           strBase[3] >= '1' && strBase[3] <= '9';
}

}  // namespace

bool ZOLT_IsDiskName(const std::string& strName) {
    if (strName.empty() || strName == "." || strName == "..") return false;
    for (const char c : strName)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    return !IsDeviceName(strName);
}

std::string ZOLT_DiskNameKey(const std::string& strName) {
    std::string strKey = strName;
    for (char& c : strKey)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return strKey;
}
