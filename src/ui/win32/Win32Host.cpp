/*
 * Carries out the program's questions with Win32 message boxes, file and folder pickers and a
 * popup menu, owned by m_hOwner. Message boxes go through Box, which hooks its own thread so that
 * FitCaption can widen the box just before it is activated. Folders are asked for with the newer
 * file dialog, and with the shell's browser only when that one cannot be created. Texts arrive as
 * UTF-8 and pass through ZOLT_W on their way to the system.
 */
#include "ui/win32/Win32Host.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>

#include "ui/logic/UiTexts.h"
#include "ui/win32/DlgTemplate.h"

namespace {

std::wstring Caption(const std::string& strCaption) {
    return ZOLT_W(strCaption.empty() ? std::string(ui_text::kProductName) : strCaption);
}

// A message box is only as wide as its text and buttons, and its caption is cut to that width;
// a caption that names a file (a path, the name last) would lose the name. The box is widened
// to show the whole caption, as far as the work area allows; a path still too long for that is
// shortened in its middle, so the file's name shows.
thread_local HHOOK t_hBoxHook = nullptr;

// The caller owns the font and has to delete it, after selecting it out of its device context.
HFONT CreateCaptionFont() {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    return CreateFontIndirectW(&ncm.lfCaptionFont);
}

void ShortenCaption(HWND hBox, const std::wstring& caption, int nTextWidth) {
    std::vector<wchar_t> shortened(caption.begin(), caption.end());
    // PathCompactPathW works in place and expects a buffer of at least MAX_PATH characters; a
    // longer caption gets its own length and a terminator.
    shortened.resize(std::max<size_t>(caption.size() + 1, MAX_PATH), L'\0');
    HDC hdc = GetDC(hBox);
    HFONT hFont = CreateCaptionFont();
    const HGDIOBJ hOld = SelectObject(hdc, hFont);
    PathCompactPathW(hdc, shortened.data(), UINT(std::max(nTextWidth, 1)));
    SelectObject(hdc, hOld);
    DeleteObject(hFont);
    ReleaseDC(hBox, hdc);
    SetWindowTextW(hBox, shortened.data());
}

// The buttons keep their distance from the right edge of a box nGrow pixels wider.
void MoveButtons(HWND hBox, int nGrow) {
    for (HWND hChild = GetWindow(hBox, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(hChild, cls, 16);
        // Only the buttons move; the icon and the text stay at the left.
        if (lstrcmpiW(cls, L"Button") != 0) continue;
        RECT r{};
        GetWindowRect(hChild, &r);
        // GetWindowRect gives screen coordinates, while a child is placed in those of its parent's
        // client area.
        MapWindowPoints(nullptr, hBox, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(hChild, nullptr, r.left + nGrow, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void FitCaption(HWND hBox) {
    std::wstring caption(size_t(GetWindowTextLengthW(hBox)) + 1, L'\0');
    caption.resize(size_t(GetWindowTextW(hBox, caption.data(), int(caption.size()))));
    RECT box{};
    GetWindowRect(hBox, &box);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(hBox, MONITOR_DEFAULTTONEAREST), &mi);
    // Besides the text: the frame, the close box and the room Windows keeps around them.
    const int nChrome = 2 * GetSystemMetrics(SM_CXFIXEDFRAME) + 2 * GetSystemMetrics(SM_CXSIZE) + 24;
    const int nMaxWidth = int(mi.rcWork.right - mi.rcWork.left);
    const int nTextWidth = ZOLT_CaptionTextWidth(hBox, caption);
    // With a box 300 wide at 810, a text of 500, 80 for the chrome and a work area of 1920 from 0,
    // the width becomes 580 and nGrow 280; the left edge moves to 670 and the middle stays at 960.
    // A text of 2000 gives the full 1920 and is shortened to 1840. As nWidth cannot pass
    // nMaxWidth, the bounds of the clamp below stay in order.
    const int nWidth = std::min(nMaxWidth, std::max(int(box.right - box.left), nTextWidth + nChrome));
    if (nTextWidth + nChrome > nMaxWidth) ShortenCaption(hBox, caption, nMaxWidth - nChrome);
    const int nGrow = nWidth - int(box.right - box.left);
    // A box already wide enough keeps its size and place.
    if (nGrow <= 0) return;
    MoveButtons(hBox, nGrow);
    // Still centred where it was, inside the work area.
    const int nLeft = std::clamp(int(box.left) - nGrow / 2, int(mi.rcWork.left), int(mi.rcWork.right) - nWidth);
    SetWindowPos(hBox, nullptr, nLeft, box.top, nWidth, box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// HCBT_ACTIVATE comes when the box has its caption and buttons but is not active yet, so they can
// be measured and moved here.
LRESULT CALLBACK BoxHook(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HCBT_ACTIVATE) {
        wchar_t cls[16] = {};
        GetClassNameW(HWND(wParam), cls, 16);
        // The window class of the system's dialogs, message boxes among them; other windows
        // activated meanwhile are passed on.
        if (lstrcmpW(cls, L"#32770") == 0) {
            // Removed before the fitting, so that it happens once for a box and not again each
            // time the box is activated.
            UnhookWindowsHookEx(t_hBoxHook);
            t_hBoxHook = nullptr;
            FitCaption(HWND(wParam));
            // Zero lets the activation go ahead; another value would prevent it.
            return 0;
        }
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// The boxes of the program are the owner's: it is disabled while one is up.
int Box(HWND hOwner, const std::string& strText, const std::string& strCaption, UINT uType) {
    if (!t_hBoxHook) t_hBoxHook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
    const int nAnswer = MessageBoxW(hOwner, ZOLT_W(strText).c_str(), Caption(strCaption).c_str(), uType);
    // Still set when no dialog was activated, as when MessageBoxW fails; left in place, it would
    // catch the next dialog of this thread.
    if (t_hBoxHook) UnhookWindowsHookEx(t_hBoxHook);
    t_hBoxHook = nullptr;
    return nAnswer;
}

// Preselects the folder used last in the folder browser.
int CALLBACK BrowseCallback(HWND hWnd, UINT uMsg, LPARAM, LPARAM lpData) {
    // lpData is the lParam given with BROWSEINFOW, 0 without a start folder. TRUE says that it is
    // a path and not an item list.
    if (uMsg == BFFM_INITIALIZED && lpData) SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, lpData);
    return 0;
}

}  // namespace

// The width in pixels in the caption font, which has to be selected first, as the window's device
// context comes with another one.
int ZOLT_CaptionTextWidth(HWND hWnd, const std::wstring& text) {
    HFONT hFont = CreateCaptionFont();
    HDC hdc = GetDC(hWnd);
    const HGDIOBJ hOld = SelectObject(hdc, hFont);
    SIZE size{};
    GetTextExtentPoint32W(hdc, text.c_str(), int(text.size()), &size);
    SelectObject(hdc, hOld);
    ReleaseDC(hWnd, hdc);
    DeleteObject(hFont);
    return int(size.cx);
}

// The pickers want pairs separated by NULs, with two at the end: "Images|*.iso" becomes Images,
// NUL, *.iso, NUL, NUL. A filter that already ends in a bar gets only one NUL more.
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
    // Esc, the close box and a box that could not be shown count as Cancel.
    default: return EAnswer::Cancel;
    }
}

bool CWin32DialogHost::AskYesNo(const std::string& strText, const std::string& strCaption) {
    return Box(m_hOwner, strText, strCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::filesystem::path> CWin32DialogHost::PickFile(const FilePickRequest& req) {
    const std::wstring filter = ZOLT_Win32Filter(req.strFilter);
    const std::wstring title = ZOLT_W(req.strTitle), ext = ZOLT_W(req.strDefExt), dir = req.dir.wstring();
    // Holds the suggested name on the way in and the chosen path on the way out; the size leaves
    // room for paths far beyond MAX_PATH.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = ZOLT_W(req.name);
    // A name too long is cut so that the last character stays NUL.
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
    // The pickers return FALSE for a cancelled dialog and for an error alike; both give nullopt.
    if (!bOk || !file[0]) return std::nullopt;
    return std::filesystem::path(file.data());
}

namespace {

// The system's file dialog in folder mode: it starts in startDir and takes a typed path.
// nullopt in outer when the dialog cannot be made (then the older browser is used).
std::optional<std::optional<std::filesystem::path>> PickFolderModern(HWND hOwner, const std::wstring& title,
                                                                     const std::filesystem::path& startDir) {
    // COM must be initialised on this thread; if not, the creation fails and the older browser is
    // used.
    IFileOpenDialog* pDialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pDialog))))
        return std::nullopt;
    // Read first, so the new flags are added to the dialog's defaults and do not replace them.
    FILEOPENDIALOGOPTIONS options = 0;
    (void)pDialog->GetOptions(&options);
    (void)pDialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    if (!title.empty()) (void)pDialog->SetTitle(title.c_str());
    IShellItem* pStart = nullptr;
    // A start folder that no longer exists is passed over, and the dialog chooses its own.
    if (!startDir.empty() &&
        SUCCEEDED(SHCreateItemFromParsingName(startDir.c_str(), nullptr, IID_PPV_ARGS(&pStart)))) {
        (void)pDialog->SetFolder(pStart);
        pStart->Release();
    }
    std::optional<std::filesystem::path> picked;
    IShellItem* pItem = nullptr;
    // Show fails when the user cancels; picked then stays empty but is still returned as an
    // answer.
    if (SUCCEEDED(pDialog->Show(hOwner)) && SUCCEEDED(pDialog->GetResult(&pItem))) {
        PWSTR pPath = nullptr;
        if (SUCCEEDED(pItem->GetDisplayName(SIGDN_FILESYSPATH, &pPath)) && pPath && *pPath)
            picked = std::filesystem::path(pPath);
        // Accepts null, so it can also follow a GetDisplayName that failed.
        CoTaskMemFree(pPath);
        pItem->Release();
    }
    pDialog->Release();
    return picked;
}

}  // namespace

std::optional<std::filesystem::path> CWin32DialogHost::PickFolder(const std::string& strTitle,
                                                                  const std::filesystem::path& startDir) {
    const std::wstring title = ZOLT_W(strTitle), start = startDir.wstring();
    // The outer optional says whether the dialog could be made, the inner one whether a folder was
    // chosen. A cancel is therefore returned as nullopt here, and the user is not asked again by
    // the older browser.
    if (auto picked = PickFolderModern(m_hOwner, title, startDir)) return *picked;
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
    // The item list belongs to the caller, so it is freed before either return.
    CoTaskMemFree(pidl);
    if (!bPath || !path[0]) return std::nullopt;
    return std::filesystem::path(path);
}

std::optional<uint32_t> CWin32DialogHost::AskNumber(const std::string& strCaption, const std::string& strPrompt,
                                                    uint32_t nInitial, uint32_t nMax, ENumberKind eKind) {
    return ZOLT_RunInputBox(m_hOwner, strCaption, strPrompt, nInitial, nMax, eKind);
}

// Shows the menu at a screen position and waits for the choice. Id 0 marks a separator, so 0 as
// the result can only mean that nothing was chosen.
int CWin32DialogHost::ExecMenu(const MenuModel& menu, ScreenPos pos) {
    HMENU hMenu = CreatePopupMenu();
    for (const MenuItem& item : menu.items) {
        if (item.nId == 0)
            AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(hMenu, MF_STRING | (item.bEnabled ? MF_ENABLED : MF_GRAYED), UINT_PTR(item.nId),
                        ZOLT_W(item.strText).c_str());
    }
    // TPM_RETURNCMD makes the call return the id, and TPM_NONOTIFY keeps the owner from getting
    // messages about it.
    const int nChosen = int(TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY, pos.x,
                                           pos.y, 0, m_hOwner, nullptr));
    // The menu belongs to no window, so nothing else would free it.
    DestroyMenu(hMenu);
    return nChosen;
}

void CWin32DialogHost::ShowAbout(const AboutInfo& info) { ZOLT_RunAboutBox(m_hOwner, info, m_fnOpen); }
