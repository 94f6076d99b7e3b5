// The console import mode: parse, report to standard output and the log, import one disk
// file or folder, and turn the outcome into the exit code.
#include "console/ConsoleMode.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "ZOLT_Version.h"

#include "console/CommandContext.h"
#include "console/Commands.h"
#include "console/ConsolePlatform.h"
#include "console/ConsoleOptions.h"
#include "tool/ZOLT_MessageText.h"
#include "console/ConsoleOutput.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/UmdTool.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = -1;

// Usage, then the end of the run. Argument errors end with -1 so a script with a typo in its
// command line does not take the run for a success; --help ends with 0.
int ShowUsage(CConsoleOutput& output, const std::vector<std::string>& args, int nExitCode) {
    output.WriteLogHeader(args);
    output.Both(ZOLT_ConsoleUsage());
    output.CloseLog();
    return nExitCode;
}

bool RunImport(CConsoleOutput& output, const ConsoleOptions& opt) {
    CUmdTool tool;
    // A request for writing falls back to reading only: that is no use for an import.
    const bool bOpen = tool.Open(ZOLT_PathFromText(opt.strIsoPath), true, 2);
    const std::string strRecovered = bOpen ? tool.RecoveryNote() : std::string();
    if (!strRecovered.empty()) output.Both(strRecovered + "\n");
    if (!bOpen || !tool.IsWritable()) {
        output.Both(ZT("Open iso file ") + opt.strIsoPath + ZT(" error.\n"));
        return false;
    }
    // The tool splits a disk path at its last separator, so a bare EBOOT.BIN would fail with
    // no reason given: the path is made absolute first.
    if (!tool.Import(ZOLT_DiskPath(opt.strFilePath), opt.strImportDir)) {
        output.Both(ZT("Import error: ") + tool.GetErrorText() + "\n");
        return false;
    }
    output.Both(ZT("Import ok.\n"));
    return true;
}

// A lone argument that is neither a command nor an option was meant as an image for the
// window: when no such file exists, or it is a folder, the reason in one line (the whole
// usage would only bury it); null for any other argument.
const char* NotAnImageFile(const std::string& strArg) {
    if (strArg.empty() || strArg[0] == '-' || ZOLT_IsCommandWord(strArg)) return nullptr;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(ZOLT_PathFromText(strArg), ec);
    if (st.type() == std::filesystem::file_type::not_found) return ZT("no such file");
    if (std::filesystem::is_directory(st)) return ZT("is a folder, not an image file");
    return nullptr;
}

int RunConsole(const std::vector<std::string>& args, std::ostream& out) {
    CConsoleOutput output(out);
    const ConsoleOptions opt = ZOLT_ParseConsoleArgs(args, output);
    if (opt.bHelp) return ShowUsage(output, args, kExitOk);

    output.WriteLogHeader(args);
    if (opt.bArgsOk && !opt.strIsoPath.empty() && !opt.strFilePath.empty()) {
        const bool bOk = RunImport(output, opt);
        output.CloseLog();
        return bOk ? kExitOk : kExitFailed;
    }
    std::string strError = opt.strError;
    if (opt.strIsoPath.empty()) strError += ZT("Missing required argument: --iso.\n");
    if (opt.strFilePath.empty()) strError += ZT("Missing required argument: --file.\n");
    output.Both(strError + "\n");
    return ShowUsage(output, args, kExitFailed);
}

}  // namespace

int ZOLT_ConsoleMain(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
    // --debug, wherever it stands before a lone "--", keeps the source file and line in the
    // failure texts; every other argument is read as without it.
    std::vector<std::string> args;
    bool bFlagsEnded = false;
    for (const std::string& arg : given) {
        bFlagsEnded = bFlagsEnded || arg == "--";
        if (!bFlagsEnded && arg == "--debug")
            ZOLT_KeepSourceLines(true);
        else
            args.push_back(arg);
    }
    if (args.size() == 1 && args.front() == "--version") {
        out << ZOLT_VersionLine();
        return kExitOk;
    }
    // What a user new to the program types first gets the commands, as "help" shows them.
    if (args.size() == 1 && (args.front() == "--help" || args.front() == "-h"))
        return ZOLT_RunCommand({"help"}, out, err);
    if (const char* pWhy = args.size() == 1 ? NotAnImageFile(args.front()) : nullptr) {
        err << "zolt_umd: " << args.front() << ": " << pWhy << ZT(" (nor a command: see zolt_umd help)\n");
        return kCmdCannotRead;
    }
    // The import mode's arguments all begin with "--": any other first word was meant as a
    // command, and a misspelt one is answered as such (exit 2) rather than as a bad option.
    if (!args.empty() && (ZOLT_IsCommandWord(args.front()) || !ZOLT_StartsNoCase(args.front(), "--")))
        return ZOLT_RunCommand(args, out, err);
    return RunConsole(args, out);
}

std::string ZOLT_ConsoleUsage() {
    return std::string(ZT("ZOLT_UMD Console Command Mode\n"
                          "Built by the ZOLT_UMD developers for translation and modding teams.\n")) +
           "\n" + std::string(ZOLT_ImportUsageLines()) + ZT("every other operation: zolt_umd help\n");
}

bool ZOLT_OpensWindowWith(const std::vector<std::string>& args) {
    if (args.size() != 1 || args.front().empty() || args.front()[0] == '-' || ZOLT_IsCommandWord(args.front()))
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(ZOLT_PathFromText(args.front()), ec);
}

std::string ZOLT_VersionLine() { return std::string("zolt_umd ") + ZOLT_VERSION + "\n"; }
