// On Linux a path is bytes and the texts are UTF-8 bytes: nothing to convert.
#include "file/ZOLT_PathText.h"

std::filesystem::path ZOLT_PathFromText(const std::string& strText) { return std::filesystem::path(strText); }

std::string ZOLT_PathText(const std::filesystem::path& path) { return path.string(); }

bool ZOLT_IsPathSeparator(char c) { return c == '/'; }

bool ZOLT_IsDiskName(const std::string& strName) {
    if (strName.empty() || strName == "." || strName == "..") return false;
    return strName.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string ZOLT_DiskNameKey(const std::string& strName) { return strName; }
