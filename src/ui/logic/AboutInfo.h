#pragma once
// The about box's contents: caption, version, the documents shipped with the program as
// labelled links, and the credit.
#include <filesystem>
#include <string>

#include "ui/logic/DialogHost.h"

// "file:///..." for a local path, with the bytes that may not stand in an address escaped
// (and "\" as "/", so Windows paths give addresses too); fragment added after "#" when given.
std::string ZOLT_FileUrl(const std::filesystem::path& path, const std::string& strFragment = {});

// The documents are looked for where an installation puts them next to the program folder
// (programDir/../share/doc/zolt-umd), then beside the program (an unpacked archive) and in the
// three folders above it (a build tree).
AboutInfo ZOLT_MakeAboutInfo(const std::filesystem::path& programDir);
