#include "tool/ZOLT_MessageText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

int g_nKeep = -1;  // -1: not decided yet, the environment says

// The text's lines, each with its own line end (the last may have none).
std::vector<std::string> Segments(const std::string& strText) {
    std::vector<std::string> segments;
    for (size_t nPos = 0; nPos < strText.size();) {
        const size_t nEnd = std::min(strText.find('\n', nPos), strText.size() - 1) + 1;
        segments.push_back(strText.substr(nPos, nEnd - nPos));
        nPos = nEnd;
    }
    return segments;
}

std::string Bare(std::string strLine) {
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r')) strLine.pop_back();
    return strLine;
}

bool IsLineNumber(const std::string& strLine) {
    if (strLine.rfind("line: ", 0) != 0 || strLine.size() == 6) return false;
    for (size_t i = 6; i < strLine.size(); ++i)
        if ((strLine[i] < '0' || strLine[i] > '9') && !(i == 6 && strLine[i] == '-')) return false;
    return true;
}

bool EndsInColon(const std::string& strLine) {
    static const std::string kWide = "\xEF\xBC\x9A";  // the full-width colon
    return (!strLine.empty() && strLine.back() == ':') ||
           (strLine.size() >= kWide.size() && strLine.compare(strLine.size() - kWide.size(), kWide.size(), kWide) == 0);
}

}  // namespace

void ZOLT_KeepSourceLines(bool bKeep) { g_nKeep = bKeep ? 1 : 0; }

bool ZOLT_SourceLinesKept() {
    if (g_nKeep < 0) {
        const char* pDebug = std::getenv("ZOLT_DEBUG");
        g_nKeep = pDebug && *pDebug && std::string(pDebug) != "0" ? 1 : 0;
    }
    return g_nKeep == 1;
}

std::string ZOLT_ForUser(const std::string& strText) {
    if (ZOLT_SourceLinesKept() || strText.find("file: ") == std::string::npos) return strText;
    // Line by line with their own ends, so what stays keeps its line breaks.
    const std::vector<std::string> segments = Segments(strText);
    // Only the record's header pair goes: "file: ..." directly followed by "line: N".
    std::string strOut;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].rfind("file: ", 0) == 0 && i + 1 < segments.size() && IsLineNumber(Bare(segments[i + 1]))) {
            ++i;
            continue;
        }
        strOut += segments[i];
    }
    return strOut;
}

std::string ZOLT_OneLine(const std::string& strText) {
    std::string strOut;
    bool bColon = false;
    for (const std::string& segment : Segments(ZOLT_ForUser(strText))) {
        std::string line = Bare(segment);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        if (!strOut.empty()) strOut += bColon ? " " : ": ";
        strOut += line;
        bColon = EndsInColon(line);
    }
    return strOut;
}

std::string ZOLT_UnixLineEnds(const std::string& strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (size_t i = 0; i < strText.size(); ++i)
        if (!(strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n')) strOut += strText[i];
    return strOut;
}
