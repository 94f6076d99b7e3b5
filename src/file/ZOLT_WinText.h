#pragma once
// Windows only: UTF-8 texts to and from the UTF-16 of the wide API.
#include <string>
#include <string_view>

// Invalid input (a lone surrogate in a file name, a broken UTF-8 byte) becomes U+FFFD rather
// than failing: a message or a name is always produced.
std::string ZOLT_WideToText(std::wstring_view text);
std::wstring ZOLT_TextToWide(std::string_view text);
