#pragma once
// The image core's error record is "file: MODULE\r\nline: N\r\n" and then the message; tests
// compare the message exactly and check that the head names the module.
#include <string>

namespace zt {

// The message after the head, or a text starting with "<bad" when the head is not
// "file: " + a path starting with modulePrefix + "\r\nline: " + decimal digits + "\r\n".
inline std::string MessageOf(const std::string& err, const std::string& modulePrefix) {
    const std::string start = "file: " + modulePrefix;
    const size_t line = err.find("\r\nline: ");
    if (err.rfind(start, 0) != 0 || line == std::string::npos || err.compare(line - 4, 4, ".cpp") != 0)
        return "<bad head> " + err;
    const size_t digits = line + 8;
    const size_t end = err.find("\r\n", digits);
    if (end == std::string::npos || end == digits) return "<bad line> " + err;
    for (size_t i = digits; i < end; ++i)
        if (err[i] < '0' || err[i] > '9') return "<bad line> " + err;
    return err.substr(end + 2);
}

}  // namespace zt
