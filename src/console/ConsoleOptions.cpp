#include "console/ConsoleOptions.h"

#include "console/ConsoleOutput.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool ZOLT_EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ZOLT_StartsNoCase(a, b);
}

bool ZOLT_StartsNoCase(const std::string& strText, const std::string& strPrefix) {
    if (strText.size() < strPrefix.size()) return false;
    for (size_t i = 0; i < strPrefix.size(); ++i)
        if (LowerAscii(strText[i]) != LowerAscii(strPrefix[i])) return false;
    return true;
}

ConsoleOptions ZOLT_ParseConsoleArgs(const std::vector<std::string>& args, CConsoleOutput& output) {
    ConsoleOptions opt;
    // Value options: a prefix match, the value is the rest (it may be empty or hold "=").
    auto value = [](const std::string& arg, const char* pPrefix, std::string& strOut) {
        const std::string strPrefix(pPrefix);
        if (!ZOLT_StartsNoCase(arg, strPrefix)) return false;
        strOut = arg.substr(strPrefix.size());
        return true;
    };
    // The order of the checks is the option table's order: the first rule that matches applies.
    for (const std::string& arg : args) {
        if (ZOLT_EqualNoCase(arg, "--quiet")) {
            opt.bQuiet = true;
            output.SetQuiet(true);
        } else if (value(arg, "--iso=", opt.strIsoPath)) {
        } else if (ZOLT_EqualNoCase(arg, "--log")) {
            if (!output.OpenLog()) {
                opt.bArgsOk = false;
                opt.strError += "Open log file error.\n";
                break;
            }
        } else if (value(arg, "--file=", opt.strFilePath)) {
        } else if (value(arg, "--importdir=", opt.strImportDir)) {
        } else if (ZOLT_StartsNoCase(arg, "--help")) {
            opt.bHelp = true;
            break;
        } else {
            opt.bArgsOk = false;
            opt.strError += arg + ": unknow param.\n";
            break;
        }
    }
    return opt;
}
