#pragma once
// ECMA-119 7.5.1: a file identifier may end in ";" and a version number ("EBOOT.BIN;1", as most
// image makers store it). Lookups compare names without it; records keep their stored bytes.
#include <cstddef>
#include <string_view>

// The name without a trailing ";" and digits; a name that is nothing but a version stays whole.
inline std::string_view ZOLT_NameWithoutVersion(std::string_view name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == name.size() || i < 2 || name[i - 1] != ';') return name;
    return name.substr(0, i - 1);
}
