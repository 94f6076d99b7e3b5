#include "tool/ZOLT_MessageText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

int g_nKeep = -1;  // -1: not decided yet, the environment says

std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> lines;
    size_t nPos = 0;
    while (nPos <= strText.size()) {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos) nEnd = strText.size();
        std::string line = strText.substr(nPos, nEnd - nPos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        nPos = nEnd + 1;
    }
    return lines;
}

bool IsSourceLine(const std::string& strLine) {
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
    // Lines with their own ends, so what stays keeps its line breaks.
    std::vector<std::string> segments;
    for (size_t nPos = 0; nPos < strText.size();) {
        const size_t nEnd = std::min(strText.find('\n', nPos), strText.size() - 1) + 1;
        segments.push_back(strText.substr(nPos, nEnd - nPos));
        nPos = nEnd;
    }
    auto bare = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    };
    // Only the record's header pair goes: "file: ..." directly followed by "line: N".
    std::string strOut;
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string line = bare(segments[i]);
        if (line.rfind("file: ", 0) == 0 && i + 1 < segments.size() && IsSourceLine(bare(segments[i + 1]))) {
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
    for (std::string& line : Lines(ZOLT_ForUser(strText))) {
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
