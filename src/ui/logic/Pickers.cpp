#include "ui/logic/Pickers.h"

#include "file/ZOLT_PathText.h"

#include <algorithm>
#include <vector>

namespace {

std::string Cased(std::string str, bool bUpper) {
    for (char& c : str)
        if (c >= 'a' && c <= 'z' && bUpper) c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && !bUpper) c = char(c - 'A' + 'a');
    return str;
}

// "*.iso;*.bin" to "*.iso *.ISO *.bin *.BIN".
std::string QtPatterns(const std::string& strPatterns) {
    std::vector<std::string> globs;
    auto add = [&globs](const std::string& strGlob) {
        if (!strGlob.empty() && std::find(globs.begin(), globs.end(), strGlob) == globs.end()) globs.push_back(strGlob);
    };
    size_t nStart = 0;
    for (size_t nEnd; nStart <= strPatterns.size(); nStart = nEnd + 1) {
        nEnd = strPatterns.find(';', nStart);
        if (nEnd == std::string::npos) nEnd = strPatterns.size();
        const std::string strGlob = strPatterns.substr(nStart, nEnd - nStart);
        if (strGlob == "*.*" || strGlob == "*") {
            add("*");
            continue;
        }
        add(Cased(strGlob, false));
        add(Cased(strGlob, true));
    }
    std::string strOut;
    for (const std::string& strGlob : globs) strOut += (strOut.empty() ? "" : " ") + strGlob;
    return strOut;
}

}  // namespace

std::string ZOLT_QtFilter(const std::string& strFilter) {
    std::vector<std::string> parts;
    size_t nStart = 0;
    for (size_t i = 0; i < strFilter.size(); ++i) {
        if (strFilter[i] == '|') {
            parts.push_back(strFilter.substr(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    std::string strOut;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        if (!strOut.empty()) strOut += ";;";
        strOut += parts[i] + " (" + QtPatterns(parts[i + 1]) + ")";
    }
    return strOut;
}

int CZOLTFileDialog_Open::DoModal(IDialogHost& host) {
    return Run(host, false, {});
}

int CZOLTFileDialog_Open::Run(IDialogHost& host, bool bSave, const std::string& strDefExt) {
    m_path.clear();
    FilePickRequest req;
    req.bSave = bSave;
    req.strFilter = m_strFilter;
    req.strDefExt = strDefExt;
    // The folder used last; the name chosen last is offered again in its own folder.
    const std::filesystem::path shared = m_pSharedDir ? *m_pSharedDir : std::filesystem::path();
    req.dir = shared.empty() ? m_dir : shared;
    if (req.dir == m_dir) req.name = m_strFileName;
    req.strTitle = m_strTitle;
    std::optional<std::filesystem::path> chosen = host.PickFile(req);
    if (!chosen || chosen->empty()) return 2;
    m_path = *chosen;
    m_dir = m_path.parent_path();
    m_strFileName = ZOLT_PathText(m_path.filename());
    if (m_pSharedDir) *m_pSharedDir = m_dir;
    return 1;
}

bool CZOLT_DirDlg::BrowseForFolder(IDialogHost& host, std::filesystem::path& out) {
    std::optional<std::filesystem::path> chosen = host.PickFolder(m_strTitle, m_startDir);
    out = chosen ? *chosen : std::filesystem::path();
    return !out.empty();
}
