#include "console/ConsoleOptions.h"

#include "console/ConsoleOutput.h"
#include "file/ZOLT_Lang.h"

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
    auto takeValue = [](const std::string& arg, const std::string& strPrefix, std::string& strOut) {
        if (!ZOLT_StartsNoCase(arg, strPrefix)) return false;
        strOut = arg.substr(strPrefix.size());
        return true;
    };
    // The checks follow the option table's order: the first rule that matches applies.
    for (const std::string& arg : args) {
        if (ZOLT_EqualNoCase(arg, "--quiet")) {
            opt.bQuiet = true;
            output.SetQuiet(true);
            continue;
        }
        if (takeValue(arg, "--iso=", opt.strIsoPath)) continue;
        if (ZOLT_EqualNoCase(arg, "--log")) {
            if (output.OpenLog()) continue;
            opt.bArgsOk = false;
            opt.strError += ZT("Open log file error.\n");
            break;
        }
        if (takeValue(arg, "--file=", opt.strFilePath)) continue;
        if (takeValue(arg, "--importdir=", opt.strImportDir)) continue;
        // A prefix rule, so --helpme asks for help too.
        if (ZOLT_StartsNoCase(arg, "--help")) {
            opt.bHelp = true;
            break;
        }
        opt.bArgsOk = false;
        opt.strError += arg + ZT(": unknow param.\n");
        break;
    }
    return opt;
}
