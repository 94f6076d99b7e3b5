#pragma once
// The window's fixed texts and a printf-style helper for the ones with values.
#include <cstdarg>
#include <string>

#include "ZOLT_Version.h"
#include "file/ZOLT_Lang.h"

namespace ui_text {
inline constexpr const char* kProductName = "ZOLT_UMD";
inline constexpr const char* kVersion = ZOLT_VERSION;
inline constexpr const char* kWriteMode = ZT_NOOP(" [写模式]");
inline constexpr const char* kReadOnlyMode = ZT_NOOP(" [只读模式]");
// The file list's column headings: what each column shows.
inline constexpr const char* kColumnName = ZT_NOOP("文件名");
inline constexpr const char* kColumnLba = "LBA";
inline constexpr const char* kColumnSize = ZT_NOOP("大小(字节)");
}  // namespace ui_text

// "ZOLT_UMD v2010.05.18.0", with the mode suffix when one is given.
std::string ZOLT_WindowTitle(const char* pModeSuffix = nullptr);

std::string ZOLT_Format(const char* pFormat, ...)
#if defined(__MINGW32__)
    // MinGW's C++ runtime formats as the GNU library does (%zu, %llu), not as msvcrt.
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

