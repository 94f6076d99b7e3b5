#include "console/CommandContext.h"

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <system_error>

#include "console/Commands.h"
#include "console/JsonWriter.h"
#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_MessageText.h"

CCommandContext::CCommandContext(const CommandArgs& args, std::ostream& out, std::ostream& err, bool bTerminal)
    : m_args(args), m_out(out), m_err(err), m_progress(err, bTerminal) {}

bool CCommandContext::HasFlag(const std::string& strFlag) const {
    return std::find(m_args.flags.begin(), m_args.flags.end(), strFlag) != m_args.flags.end();
}

bool CCommandContext::FlagValue(const std::string& strFlag, std::string& strValue) const {
    for (const std::string& flag : m_args.flags)
        if (flag.size() > strFlag.size() && flag.compare(0, strFlag.size(), strFlag) == 0 && flag[strFlag.size()] == '=') {
            strValue = flag.substr(strFlag.size() + 1);
            return true;
        }
    return false;
}

void CCommandContext::JsonError(const std::string& strText) {
    if (Json()) m_out << CJsonWriter().BeginObject().Member("error", strText).EndObject().Text() << '\n';
}

int CCommandContext::UsageError(const std::string& strReason) {
    m_progress.Finish();
    const std::string strText = "zolt_umd " + m_args.strName + ": " + strReason;
    m_err << strText << "\n" << ZOLT_CommandUsage(m_args.strName);
    JsonError(strText);
    return kCmdUsage;
}

int CCommandContext::RefuseExistingOutput(const std::filesystem::path& out) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(out, ec)) || HasFlag("--force")) return kCmdOk;
    return Fail(ZOLT_PathText(out) + ZT(": already exists (use --force to replace it)"));
}

int CCommandContext::Fail(const std::string& strText, int nStatus) {
    m_progress.Finish();
    // One line, as tools of the system print them; a debugging run keeps the record as it is.
    const std::string strLine = ZOLT_OneLine(strText);
    const std::string strShown = ZOLT_SourceLinesKept() ? ZOLT_UnixLineEnds(strText) : strLine;
    m_err << (strShown.rfind("zolt_umd", 0) == 0 ? "" : "zolt_umd: ") << strShown << "\n";
    JsonError(strLine);
    m_nFailStatus = nStatus;
    return nStatus;
}

int CCommandContext::FailTool(const CUmdTool& tool, const std::string& strWhat) {
    std::string strText = tool.GetErrorText();
    // Some failures leave no text of the tool's own (or the "OK" of a finished listing); the
    // image core's record then says why.
    if (strText.empty() || strText == "OK") strText = tool.GetImageError();
    if (strText.empty()) strText = strWhat;
    // The line names the image first: "zolt_umd: IMAGE: reason".
    const std::string strImage = tool.IsImageOpen() ? ZOLT_PathText(tool.ImageFile()) : std::string();
    if (!strImage.empty() && strText.rfind(strImage, 0) != 0) strText = strImage + "\n" + strText;
    return Fail(strText, ZOLT_StatusOfErrno(tool.LastErrno()));
}

namespace {

// "another ZOLT_UMD (process 1234) is writing the image", as far as the system tells.
std::string HolderText(const ZOLT_Holder& holder) {
    const bool bOurs = holder.strName == "zolt_umd" || holder.strName == "zolt_umd.exe" || holder.strName == "zolt_umd.com";
    const std::string strProcess = ZT("process ") + std::to_string(holder.nPid);
    const std::string strWho = !holder.nPid             ? ZT("another ZOLT_UMD or another program")
                               : bOurs                  ? ZT("another ZOLT_UMD (") + strProcess + ")"
                               : holder.strName.empty() ? ZT("another program (") + strProcess + ")"
                                                        : ZT("another program (") + holder.strName + ", " + strProcess + ")";
    const char* pDoes = holder.nWriting == 1   ? ZT(" is writing the image")
                        : holder.nWriting == 0 ? ZT(" is reading the image")
                                               : ZT(" has the image open");
    return strWho + pDoes;
}

}  // namespace

bool CCommandContext::OpenImage(CUmdTool& tool, const std::string& strPath, bool bWrite) {
    if (!tool.Open(ZOLT_PathFromText(strPath), bWrite, 2)) {
        (void)FailTool(tool, strPath + ZT(": cannot open the image"));
        return false;
    }
    // Opening for writing falls back to reading only (no permission, or another program holds
    // it); a write command must not go on and fail half-way.
    const std::string strRecovered = tool.RecoveryNote();
    if (bWrite && !tool.IsWritable()) {
        if (tool.RecoveryRefused()) {
            (void)Fail(strPath + ": " + strRecovered);
            return false;
        }
        const int nErrno = tool.WriteRefusedErrno();
        if (nErrno == EBUSY) {
            (void)Fail(strPath + ": " + HolderText(ZOLT_LockHolder(ZOLT_PathFromText(strPath))) + ZT(": try again later"),
                       kCmdInUse);
            return false;
        }
        const std::string strWhy =
            nErrno ? std::generic_category().message(nErrno) : ZT("read-only, or in use by another program");
        (void)Fail(strPath + ZT(": the image cannot be opened for writing (") + strWhy + ")", ZOLT_StatusOfErrno(nErrno));
        return false;
    }
    if (!strRecovered.empty()) m_err << "zolt_umd: " << ZOLT_OneLine(strPath + "\n" + strRecovered) << '\n';
    return true;
}

void CCommandContext::WatchProgress(CUmdTool& tool) {
    m_progress.Start();
    tool.SetProgress([this](uint64_t nDone, uint64_t nTotal) {
        m_progress.Update(nDone, nTotal);
        return true;
    });
}

int ZOLT_StatusOfErrno(int nErrno) {
    switch (nErrno) {
        case 0: return kCmdFailed;
        case EBUSY: return kCmdInUse;
        case ENOENT:
        case ENOTDIR:
        case EISDIR:
        case EACCES:
        case EPERM:
        case ELOOP:
        case ENAMETOOLONG: return kCmdCannotRead;
        default: return kCmdFailed;
    }
}

int ZOLT_StatusOfNonFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return ZOLT_StatusOfErrno(ec.default_error_condition().value());
    return std::filesystem::is_directory(st) ? kCmdCannotRead : kCmdFailed;
}

IsoPath ZOLT_SplitIsoPath(const std::string& strPath) {
    std::vector<std::string> parts;
    size_t nPos = 0;
    while (nPos <= strPath.size()) {
        const size_t nEnd = std::min(strPath.find('/', nPos), strPath.size());
        if (nEnd > nPos) parts.push_back(strPath.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    IsoPath result;
    if (parts.empty()) return result;
    result.strName = parts.back();
    parts.pop_back();
    for (const std::string& part : parts) result.strDir += "/" + part;
    return result;
}

std::optional<uint64_t> ZOLT_ParseNumber(const std::string& strText) {
    const bool bHex = strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
    const size_t nStart = bHex ? 2 : 0;
    const uint64_t nBase = bHex ? 16 : 10;
    if (strText.size() <= nStart) return std::nullopt;
    uint64_t nValue = 0;
    for (size_t i = nStart; i < strText.size(); ++i) {
        const char c = strText[i];
        uint64_t nDigit;
        if (c >= '0' && c <= '9')
            nDigit = uint64_t(c - '0');
        else if (bHex && c >= 'a' && c <= 'f')
            nDigit = uint64_t(c - 'a' + 10);
        else if (bHex && c >= 'A' && c <= 'F')
            nDigit = uint64_t(c - 'A' + 10);
        else
            return std::nullopt;
        if (nValue > (UINT64_MAX - nDigit) / nBase) return std::nullopt;
        nValue = nValue * nBase + nDigit;
    }
    return nValue;
}

void ZOLT_AppendPrintable(std::string& strOut, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    auto printable = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F;
    };
    // Printable runs in one piece: a listing passes every path through here.
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && printable(text[j])) ++j;
        strOut.append(text.data() + i, j - i);
        if (j == text.size()) break;
        const auto u = static_cast<unsigned char>(text[j]);
        const char escaped[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
        strOut.append(escaped, sizeof escaped);
        i = j + 1;
    }
}

std::string ZOLT_Printable(const std::string& strText) {
    std::string strOut;
    ZOLT_AppendPrintable(strOut, strText);
    return strOut;
}

std::filesystem::path ZOLT_DiskPath(const std::string& strPath) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(ZOLT_PathFromText(strPath), ec);
    if (ec) return ZOLT_PathFromText(strPath);
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}
