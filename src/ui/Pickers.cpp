/*
 * Turns picker settings into requests to an IDialogHost, which shows the dialogs, and keeps the
 * chosen path, folder and name for the next request.
 */
#include "ui/Pickers.h"

#include <vector>

// Rewrites name|pattern pairs for Qt: "ISO|*.iso;*.bin||" becomes "ISO (*.iso *.bin)". Text after
// the last '|' is dropped, so the last pattern needs a '|' behind it.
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
        std::string strPattern = parts[i + 1];
        for (char& c : strPattern)
            if (c == ';') c = ' ';
        if (!strOut.empty()) strOut += ";;";
        strOut += parts[i] + " (" + strPattern + ")";
    }
    return strOut;
}

int CZOLTFileDialog_Open::DoModal(IDialogHost& host, QWidget* pOwner) {
    return Run(host, pOwner, false, {});
}

// Returns 1 on a choice and 2 on cancel. A cancel empties m_path but leaves m_dir and
// m_strFileName, so the next dialog starts where the last choice was made.
int CZOLTFileDialog_Open::Run(IDialogHost& host, QWidget* pOwner, bool bSave, const std::string& strDefExt) {
    m_path.clear();
    FilePickRequest req;
    req.bSave = bSave;
    req.strFilter = ZOLT_QtFilter(m_strFilter);
    req.strDefExt = strDefExt;
    req.initial = m_strFileName.empty() ? m_dir : m_dir / m_strFileName;
    req.strTitle = m_strTitle;
    std::optional<std::filesystem::path> chosen = host.PickFile(pOwner, req);
    if (!chosen || chosen->empty()) return 2;
    m_path = *chosen;
    m_dir = m_path.parent_path();
    m_strFileName = m_path.filename().string();
    return 1;
}

bool CZOLT_DirDlg::BrowseForFolder(IDialogHost& host, QWidget* pOwner, std::filesystem::path& out) {
    std::optional<std::filesystem::path> chosen = host.PickFolder(pOwner, m_strTitle);
    out = chosen ? *chosen : std::filesystem::path();
    return !out.empty();
}
