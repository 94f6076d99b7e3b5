#pragma once
// Disk paths and the program's texts. Every text inside the program is UTF-8; a disk path is
// the platform's own (bytes on Linux, UTF-16 on Windows). These are the only conversions
// between the two, so a disk name with Chinese characters survives on both.
#include <filesystem>
#include <string>

// A disk path from a UTF-8 text (a command-line argument, a folder walk's name).
std::filesystem::path ZOLT_PathFromText(const std::string& strText);
// The UTF-8 text of a disk path, for messages and for splitting at its separators.
std::string ZOLT_PathText(const std::filesystem::path& path);
// Whether c separates disk path components: "/" on Linux, "\" and "/" on Windows.
bool ZOLT_IsPathSeparator(char c);
// Whether a name read from an image can be one disk file or folder name as it stands: never
// empty, "." or "..", never holding "/" or "\". On Windows also none of the characters the file
// system refuses or reads otherwise (":" names a stream) and no device name such as CON or NUL.
// (A trailing dot, as in "README.", is dropped by Windows itself and stays in the folder.)
bool ZOLT_IsDiskName(const std::string& strName);
// What a disk folder tells its names apart by: two names with one key are one file there. The
// name itself on Linux; lower-cased (ASCII) on Windows, whose file systems ignore case.
std::string ZOLT_DiskNameKey(const std::string& strName);
