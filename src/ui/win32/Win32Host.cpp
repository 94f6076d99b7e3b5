#include "ui/win32/Win32Host.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "ui/logic/UiTexts.h"
#include "ui/win32/DlgTemplate.h"

namespace {

std::wstring Caption(const std::string& strCaption) {
    return ZOLT_W(strCaption.empty() ? std::string(ui_text::kProductName) : strCaption);
}

// The boxes of the program are the owner's: it is disabled while one is up.
int Box(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT uType) {
    return MessageBoxW(hOwner, ZOLT_W(strText).c_str(), Caption(strCaption).c_str(), uType);
}

// Preselects the folder used last in the folder browser.
int CALLBACK BrowseCallback(HWND hWnd, UINT uMsg, LPARAM, LPARAM lpData) {
    if (uMsg == BFFM_INITIALIZED && lpData) SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, lpData);
    return 0;
}

}  // namespace

std::wstring ZOLT_Win32Filter(const std::string& strFilter) {
    std::wstring out = ZOLT_W(strFilter);
    std::replace(out.begin(), out.end(), L'|', L'\0');
    if (out.empty() || out.back() != L'\0') out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

CWin32DialogHost::CWin32DialogHost(UrlOpener opener) : m_fnOpen(std::move(opener)) {
    if (!m_fnOpen)
        m_fnOpen = [](const std::wstring& url) { ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL); };
}

void CWin32DialogHost::Message(const std::string& strText, const std::string& strCaption) {
    Box(m_hOwner, strText, strCaption, MB_OK);
}

EAnswer CWin32DialogHost::AskYesNoCancel(const std::string& strText, const std::string& strCaption) {
    switch (Box(m_hOwner, strText, strCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return EAnswer::Yes;
    case IDNO: return EAnswer::No;
    default: return EAnswer::Cancel;
    }
}

bool CWin32DialogHost::AskYesNo(const std::string& strText, const std::string& strCaption) {
    return Box(m_hOwner, strText, strCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::filesystem::path> CWin32DialogHost::PickFile(const FilePickRequest& req) {
    const std::wstring filter = ZOLT_Win32Filter(req.strFilter);
    const std::wstring title = ZOLT_W(req.strTitle), ext = ZOLT_W(req.strDefExt), dir = req.dir.wstring();
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = ZOLT_W(req.name);
    std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hOwner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_ENABLESIZING |
                (req.bSave ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL bOk = req.bSave ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!bOk || !file[0]) return std::nullopt;
    return std::filesystem::path(file.data());
}

std::optional<std::filesystem::path> CWin32DialogHost::PickFolder(const std::string& strTitle,
                                                                  const std::filesystem::path& startDir) {
    const std::wstring title = ZOLT_W(strTitle), start = startDir.wstring();
    BROWSEINFOW bi{};
    bi.hwndOwner = m_hOwner;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    bi.lpfn = &BrowseCallback;
    bi.lParam = start.empty() ? 0 : LPARAM(start.c_str());
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    if (!pidl) return std::nullopt;
    wchar_t path[MAX_PATH * 4] = {};
    const BOOL bPath = SHGetPathFromIDListW(pidl, path);
    CoTaskMemFree(pidl);
    if (!bPath || !path[0]) return std::nullopt;
    return std::filesystem::path(path);
}

std::optional<uint32_t> CWin32DialogHost::AskNumber(const std::string& strCaption, const std::string& strPrompt,
                                                    uint32_t nInitial, uint32_t nMax, ENumberKind eKind) {
    return ZOLT_RunInputBox(m_hOwner, strCaption, strPrompt, nInitial, nMax, eKind);
}

int CWin32DialogHost::ExecMenu(const MenuModel& menu, ScreenPos pos) {
    HMENU hMenu = CreatePopupMenu();
    for (const MenuItem& item : menu.items) {
        if (item.nId == 0)
            AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(hMenu, MF_STRING | (item.bEnabled ? MF_ENABLED : MF_GRAYED), UINT_PTR(item.nId),
                        ZOLT_W(item.strText).c_str());
    }
    const int nChosen = int(TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY, pos.x,
                                           pos.y, 0, m_hOwner, nullptr));
    DestroyMenu(hMenu);
    return nChosen;
}

void CWin32DialogHost::ShowAbout(const AboutInfo& info) { ZOLT_RunAboutBox(m_hOwner, info, m_fnOpen); }
