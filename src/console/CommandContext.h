#pragma once
// What every command handler gets, and the small helpers they share: argument checks,
// image opening, splitting image paths and reporting the tool's failures.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Commands.h"
#include "console/ProgressLine.h"

class CUmdTool;

struct CommandArgs {
    std::string strName;                 // the command word
    std::vector<std::string> positional;  // arguments after the command word that are not flags
    std::vector<std::string> flags;       // arguments starting with "-" (before any "--")
};

class CCommandContext {
public:
    CCommandContext(const CommandArgs& args, std::ostream& out, std::ostream& err, bool bTerminal);

    const CommandArgs& Args() const { return m_args; }
    const std::string& Arg(size_t i) const { return m_args.positional[i]; }
    bool HasFlag(const std::string& strFlag) const;
    // The value of an option that takes one ("--level 6" or "--level=6"); false when not given.
    bool FlagValue(const std::string& strFlag, std::string& strValue) const;
    // --json: the output is JSON, and a failure also writes {"error": TEXT} on standard output.
    bool Json() const { return HasFlag("--json"); }
    std::ostream& Out() { return m_out; }
    std::ostream& Err() { return m_err; }
    CProgressLine& Progress() { return m_progress; }

    // Exit status 2 with the reason and the command's usage on standard error (and the reason
    // as JSON under --json).
    int UsageError(const std::string& strReason);
    // Exit status nStatus (1 unless the cause has a status of its own: 3 or 4) with the text on
    // standard error.
    int Fail(const std::string& strText, int nStatus = kCmdFailed);
    // An output file that already exists is replaced only with --force: a swapped argument must
    // not destroy an image. Exit status 1 when it is refused, else 0.
    int RefuseExistingOutput(const std::filesystem::path& out);
    // The tool's text (or the image core's when the tool has none), with the status of the
    // tool's errno (1 without one).
    int FailTool(const CUmdTool& tool, const std::string& strWhat);
    // The status of the last failure reported here: handlers that return kCmdFailed after a
    // failed OpenImage end with it.
    int FailStatus() const { return m_nFailStatus; }

    // Opens the image as a UMD image. For writing, an image that only opens read-only fails.
    [[nodiscard]] bool OpenImage(CUmdTool& tool, const std::string& strPath, bool bWrite);
    // Routes the tool's progress reports to the progress line.
    void WatchProgress(CUmdTool& tool);

private:
    void JsonError(const std::string& strText);

    const CommandArgs& m_args;
    std::ostream& m_out;
    std::ostream& m_err;
    CProgressLine m_progress;
    int m_nFailStatus = kCmdFailed;
};

// An image path cut into its folder and last name: "/PSP_GAME/SYSDIR/EBOOT.BIN" gives
// "/PSP_GAME/SYSDIR" and "EBOOT.BIN". Leading, doubled and trailing "/" are dropped; the root
// gives "" and "".
struct IsoPath {
    std::string strDir;
    std::string strName;
    bool IsRoot() const { return strName.empty(); }
    std::string Full() const { return strDir + "/" + strName; }
};
IsoPath ZOLT_SplitIsoPath(const std::string& strPath);

// Decimal, or hexadecimal with "0x"; nothing else (no sign, no blanks, no trailing text).
std::optional<uint64_t> ZOLT_ParseNumber(const std::string& strText);

// An image name or path for one line of output: control bytes (a tab or a line feed in a
// damaged or hostile image would break the line format) are shown as \xNN.
std::string ZOLT_Printable(const std::string& strText);
// The same, appended to strOut.
void ZOLT_AppendPrintable(std::string& strOut, std::string_view text);

// The exit status for a disk path that was to be a file to read but is none: 4 when it is
// missing, a folder or cannot be looked at; 1 for a device, a pipe or a socket.
int ZOLT_StatusOfNonFile(const std::filesystem::path& path);

// A disk path as given, made absolute and without "." or ".." parts or a trailing separator.
std::filesystem::path ZOLT_DiskPath(const std::string& strPath);
