#pragma once
// The three pickers the commands use. The file pickers live as long as their command and
// offer the name chosen last; every picker starts in the folder used last, by itself or, when
// it shares one, by any picker of the window. The folder picker is built for one use. The
// modal part is the host's (IDialogHost), so the remembering can be tested without a window.
#include <filesystem>
#include <string>

#include "ui/logic/DialogHost.h"

// "*.ISO|*.iso||" (display text and pattern pairs, each closed by "|") to "*.ISO (*.iso *.ISO)",
// entries separated by ";;". A pattern may list several globs separated by ";". Names match
// as on the system the filters come from: without regard to case (each glob is offered in
// lower and upper case), and "*.*" is every file, also one without a dot ("*").
std::string ZOLT_QtFilter(const std::string& strFilter);

class CZOLTFileDialog_Open {
public:
    explicit CZOLTFileDialog_Open(const char* pFilter = nullptr) : m_strFilter(pFilter ? pFilter : "") {}
    virtual ~CZOLTFileDialog_Open() = default;

    // 1 for OK, 2 when cancelled (the previous path is then forgotten, the name kept).
    [[nodiscard]] int DoModal(IDialogHost& host);
    // Full path chosen by the last use; empty before the first use or after a cancel.
    const std::filesystem::path& GetPathName() const { return m_path; }

    std::string m_strFilter;
    std::string m_strFileName;  // name chosen last, offered next time
    std::string m_strTitle;     // empty: the platform's caption
    // Folder shared by several pickers (the last any of them used), or null.
    std::filesystem::path* m_pSharedDir = nullptr;

protected:
    [[nodiscard]] int Run(IDialogHost& host, bool bSave, const std::string& strDefExt);

private:
    std::filesystem::path m_dir;  // folder of the last choice
    std::filesystem::path m_path;
};

class CZOLTFileDialog_Save : public CZOLTFileDialog_Open {
public:
    CZOLTFileDialog_Save(const char* pFilter, const char* pDefExt)
        : CZOLTFileDialog_Open(pFilter), m_strDefExt(pDefExt ? pDefExt : "") {}

    // Adds the default extension to a name typed without one; asks before overwriting.
    [[nodiscard]] int DoModal(IDialogHost& host) { return Run(host, true, m_strDefExt); }

    std::string m_strDefExt;
};

class CZOLT_DirDlg {
public:
    virtual ~CZOLT_DirDlg() = default;
    // True with a folder path; false when cancelled.
    [[nodiscard]] bool BrowseForFolder(IDialogHost& host, std::filesystem::path& out);

    std::string m_strTitle;
    std::filesystem::path m_startDir;  // shown first; empty: the platform's choice
};
