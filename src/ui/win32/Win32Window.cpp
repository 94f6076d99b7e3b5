#include "ui/win32/Win32Window.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_WinText.h"
#include "ui/logic/GamePanelData.h"
#include "ui/logic/UiTexts.h"
#include "ui/win32/DlgTemplate.h"
#include "ui/win32/Win32DropTarget.h"
#include "ui/win32/Win32Image.h"
#include "ui/win32/Win32SectorBar.h"

namespace {

// Dialog 102 as the window has always been laid out, in dialog units; Layout() stretches it.
CDlgTemplate MainTemplate() {
    CDlgTemplate t(L"ZOLT_UMD v2010.05.18.0",
                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME |
                       DS_MODALFRAME | DS_CENTER,
                   319, 194);
    const DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
    t.Add(CWin32UmdWindow::kIdOpen, L"BUTTON", ZOLT_W(ZT("打开ISO")), kButton, 7, 6, 50, 14);
    t.Add(CWin32UmdWindow::kIdApplyPatch, L"BUTTON", ZOLT_W(ZT("应用补丁")), kButton, 62, 6, 50, 14);
    t.Add(CWin32UmdWindow::kIdCreatePatch, L"BUTTON", ZOLT_W(ZT("创建补丁")), kButton, 116, 6, 50, 14);
    t.Add(CWin32UmdWindow::kIdExpand, L"BUTTON", ZOLT_W(ZT("扩容ISO")), kButton, 206, 6, 50, 14);
    t.Add(CWin32UmdWindow::kIdAbout, L"BUTTON", ZOLT_W(ZT("关于本软件")), kButton, 262, 6, 50, 14);
    t.Add(CWin32UmdWindow::kIdUp, L"BUTTON", L"UP", kButton, 7, 27, 23, 14);
    t.Add(CWin32UmdWindow::kIdPath, L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 30, 27, 282, 14);
    t.Add(CWin32UmdWindow::kIdList, WC_LISTVIEWW, L"",
          LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 44, 305, 106);
    t.Add(CWin32UmdWindow::kIdGameIcon, L"STATIC", L"", SS_BITMAP | SS_CENTERIMAGE | SS_REALSIZECONTROL, 0, 0, 10, 10);
    t.Add(CWin32UmdWindow::kIdGameTitle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10);
    t.Add(CWin32UmdWindow::kIdGameDiscId, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10);
    t.Add(CWin32UmdWindow::kIdGameProblem, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, 0, 10, 10);
    t.Add(CWin32UmdWindow::kIdStatus, L"EDIT", L"",
          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 151, 305, 36);
    return t;
}

UINT DpiOf(HWND hWnd) {
    using Fn = UINT(WINAPI*)(HWND);
    static const auto pFn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (pFn) return pFn(hWnd);
    HDC hdc = GetDC(hWnd);
    const UINT n = UINT(GetDeviceCaps(hdc, LOGPIXELSY));
    ReleaseDC(hWnd, hdc);
    return n ? n : 96;
}

// The shell's small icon of a folder or of a plain file, by attributes alone.
HICON ShellIcon(DWORD dwAttributes) {
    SHFILEINFOW info{};
    SHGetFileInfoW(L"TESTICON", dwAttributes, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON);
    return info.hIcon;
}

}  // namespace

CWin32UmdWindow::CWin32UmdWindow(IDialogHost& host, std::filesystem::path programDir)
    : m_host(host), m_programDir(std::move(programDir)), m_pBar(std::make_unique<CWin32SectorBar>()) {}

CWin32UmdWindow::~CWin32UmdWindow() {
    if (m_hWnd) DestroyWindow(m_hWnd);
    if (m_pDropTarget) m_pDropTarget->Release();
    if (m_hAccel) DestroyAcceleratorTable(m_hAccel);
    if (m_hImages) ImageList_Destroy(m_hImages);
    for (HGDIOBJ h : {HGDIOBJ(m_hBold), HGDIOBJ(m_hGameBitmap)})
        if (h) DeleteObject(h);
}

HWND CWin32UmdWindow::Create(HWND hParent) {
    CDlgTemplate t = MainTemplate();
    m_hWnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), hParent, &CWin32UmdWindow::DlgProc,
                                        LPARAM(this));
    if (!m_hWnd) return nullptr;
    ACCEL keys[] = {{FVIRTKEY, VK_BACK, WORD(kIdUpKey)},
                    {FVIRTKEY | FALT, VK_UP, WORD(kIdUpKey)},
                    {FVIRTKEY | FCONTROL, 'Z', WORD(kIdUndoKey)},
                    {FVIRTKEY | FCONTROL, 'I', WORD(kIdImportFileKey)},
                    {FVIRTKEY | FCONTROL | FSHIFT, 'I', WORD(kIdImportFolderKey)}};
    m_hAccel = CreateAcceleratorTableW(keys, int(std::size(keys)));
    return m_hWnd;
}

bool CWin32UmdWindow::PreTranslate(MSG& msg) {
    if (!m_hWnd) return false;
    // The keys work wherever the focus is in the window, but not in the boxes it opens.
    if (m_hAccel && (msg.hwnd == m_hWnd || IsChild(m_hWnd, msg.hwnd)) && TranslateAcceleratorW(m_hWnd, m_hAccel, &msg))
        return true;
    return IsDialogMessageW(m_hWnd, &msg) != FALSE;
}

int CWin32UmdWindow::Run() {
    if (!m_hWnd && !Create()) return 2;
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    MSG msg;
    while (!m_bDone && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

INT_PTR CALLBACK CWin32UmdWindow::DlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        auto* pThis = reinterpret_cast<CWin32UmdWindow*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        pThis->m_hWnd = hWnd;
        pThis->OnInit();
        return TRUE;
    }
    auto* pThis = reinterpret_cast<CWin32UmdWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    return pThis ? pThis->OnMessage(uMsg, wParam, lParam) : FALSE;
}

void CWin32UmdWindow::OnInit() {
    m_nDpi = DpiOf(m_hWnd);
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(130));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(130), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, LPARAM(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, LPARAM(m_hSmallIcon ? m_hSmallIcon : m_hIcon));

    HWND hList = List();
    ListView_SetExtendedListViewStyle(hList, ListView_GetExtendedListViewStyle(hList) | LVS_EX_GRIDLINES |
                                                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const struct {
        const char* pText;
        int nWidth;
    } columns[] = {{ZT(ui_text::kColumnName), 300}, {ui_text::kColumnLba, 80}, {ZT(ui_text::kColumnSize), 100}};
    for (int i = 0; i < 3; ++i) {
        std::wstring strText = ZOLT_TextToWide(columns[i].pText);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        col.cx = Px(columns[i].nWidth);
        col.pszText = strText.data();
        ListView_InsertColumn(hList, i, &col);
    }
    // Index 0 the shell's folder icon, index 1 its file icon.
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    m_hImages = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 2, 1);
    for (DWORD dwAttr : {DWORD(FILE_ATTRIBUTE_DIRECTORY), DWORD(FILE_ATTRIBUTE_NORMAL)}) {
        HICON hIcon = ShellIcon(dwAttr);
        ImageList_ReplaceIcon(m_hImages, -1, hIcon ? hIcon : LoadIconW(nullptr, IDI_APPLICATION));
        if (hIcon) DestroyIcon(hIcon);
    }
    ListView_SetImageList(hList, m_hImages, LVSIL_SMALL);
    SetWindowSubclass(hList, &CWin32UmdWindow::ListProc, 1, DWORD_PTR(this));
    CreateDropTarget();

    m_pBar->Create(m_hWnd, kIdBar);
    SetFonts();
    m_hTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                             0, 0, m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(m_hTip, TTM_SETMAXTIPWIDTH, 0, 600);
    for (int nId : {kIdPath, kIdGameProblem}) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = m_hWnd;
        ti.uId = UINT_PTR(Item(nId));
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_hTip, TTM_ADDTOOLW, 0, LPARAM(&ti));
    }

    m_pLogic = std::make_unique<CZOLT_UMDDlg>(m_host, *this, m_programDir);
    m_pLogic->Init();
    // Opens a little larger than the template: room for the game panel beside the list.
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    SetWindowPos(m_hWnd, nullptr, 0, 0, std::max(Px(760), int(rc.right - rc.left)),
                 std::max(Px(480), int(rc.bottom - rc.top)), SWP_NOMOVE | SWP_NOZORDER);
    PlaceOnScreen();
    Layout();
}

RECT ZOLT_CentreInWorkArea(const RECT& rcWindow, const RECT& rcWork) {
    const LONG w = std::min(rcWindow.right - rcWindow.left, rcWork.right - rcWork.left);
    const LONG h = std::min(rcWindow.bottom - rcWindow.top, rcWork.bottom - rcWork.top);
    const LONG x = rcWork.left + (rcWork.right - rcWork.left - w) / 2;
    const LONG y = rcWork.top + (rcWork.bottom - rcWork.top - h) / 2;
    return {x, y, x + w, y + h};
}

// DS_CENTER centred the template's size; the window has grown since (by 150 % at a high scale),
// which can push it off a small screen.
void CWin32UmdWindow::PlaceOnScreen() {
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    if (!GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    const RECT placed = ZOLT_CentreInWorkArea(rc, mi.rcWork);
    SetWindowPos(m_hWnd, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWin32UmdWindow::SetFonts() {
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (hFont && GetObjectW(hFont, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        if (m_hBold) DeleteObject(m_hBold);
        m_hBold = CreateFontIndirectW(&lf);
        SendMessageW(Item(kIdGameTitle), WM_SETFONT, WPARAM(m_hBold), TRUE);
    }
    SendMessageW(m_pBar->Handle(), WM_SETFONT, WPARAM(hFont), TRUE);
}

void CWin32UmdWindow::Layout() {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const auto dlu = [this](int x, int y) {
        RECT r = {0, 0, x, y};
        MapDialogRect(m_hWnd, &r);
        return POINT{r.right, r.bottom};
    };
    const POINT margin = dlu(7, 6), button = dlu(50, 14), gap = dlu(5, 7), up = dlu(23, 14), status = dlu(0, 36);
    const int W = client.right, H = client.bottom;
    const auto place = [this](int nId, int x, int y, int w, int h) {
        MoveWindow(Item(nId), x, y, std::max(w, 0), std::max(h, 0), TRUE);
    };
    // Buttons: three from the left, two from the right.
    int x = margin.x;
    for (int nId : {kIdOpen, kIdApplyPatch, kIdCreatePatch}) {
        place(nId, x, margin.y, button.x, button.y);
        x += button.x + gap.x;
    }
    place(kIdAbout, W - margin.x - button.x, margin.y, button.x, button.y);
    place(kIdExpand, W - margin.x - 2 * button.x - gap.x, margin.y, button.x, button.y);
    const int pathY = margin.y + button.y + gap.y;
    place(kIdUp, margin.x, pathY, up.x, up.y);
    place(kIdPath, margin.x + up.x, pathY, W - 2 * margin.x - up.x, up.y);

    TEXTMETRICW tm{};
    HDC hdc = GetDC(m_hWnd);
    HGDIOBJ hOld = SelectObject(hdc, HGDIOBJ(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    GetTextMetricsW(hdc, &tm);
    SelectObject(hdc, hOld);
    ReleaseDC(m_hWnd, hdc);
    const int line = int(tm.tmHeight);
    const int statusY = H - margin.y - status.y;
    place(kIdStatus, margin.x, statusY, W - 2 * margin.x, status.y);
    // The logic's word, not IsWindowVisible: before the window is first shown every control
    // reads as hidden, and an image opened then would get no room for its bar.
    const bool bBar = m_bBarShown;
    const int barH = bBar ? CWin32SectorBar::Height(line) : 0;
    const int barY = statusY - 2 - barH;
    MoveWindow(m_pBar->Handle(), margin.x, barY, W - 2 * margin.x, barH, TRUE);
    const int listY = pathY + up.y + 3;
    const int listBottom = (bBar ? barY - 2 : statusY - 2);
    // The game panel beside the list, its texts under the icon (never over it).
    const int panelW = m_bGameShown ? Px(kGameIconWidth) + margin.x : 0;
    place(kIdList, margin.x, listY, W - 2 * margin.x - panelW, listBottom - listY);
    const int px = W - margin.x - Px(kGameIconWidth);
    int y = listY;
    place(kIdGameIcon, px, y, Px(kGameIconWidth), Px(kGameIconHeight));
    y += Px(kGameIconHeight) + 4;
    // As many lines as the texts wrap into at this width and font (a larger system font wraps
    // the disc id's version onto a second line instead of cutting it).
    const int titleH = std::min(line * 3, TextHeight(kIdGameTitle, Px(kGameIconWidth)));
    place(kIdGameTitle, px, y, Px(kGameIconWidth), titleH);
    y += titleH + 2;
    const int discH = TextHeight(kIdGameDiscId, Px(kGameIconWidth));
    place(kIdGameDiscId, px, y, Px(kGameIconWidth), discH + 2);
    y += discH + 4;
    place(kIdGameProblem, px, y, Px(kGameIconWidth), std::max(0, std::min(line * 4, listBottom - y)));
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CWin32UmdWindow::TextHeight(int nId, int nWidth) const {
    HWND hCtl = Item(nId);
    const int nLen = GetWindowTextLengthW(hCtl);
    std::wstring text(size_t(nLen) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hCtl, text.data(), nLen + 1)));
    HDC hdc = GetDC(hCtl);
    const HGDIOBJ hOld = SelectObject(hdc, HGDIOBJ(SendMessageW(hCtl, WM_GETFONT, 0, 0)));
    RECT rc = {0, 0, nWidth, 0};
    DrawTextW(hdc, text.empty() ? L" " : text.c_str(), -1, &rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(hdc, hOld);
    ReleaseDC(hCtl, hdc);
    return int(rc.bottom - rc.top);
}

INT_PTR CWin32UmdWindow::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
        const INT_PTR r = OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, r);
        return TRUE;
    }
    case WM_CONTEXTMENU: OnContextMenu(reinterpret_cast<HWND>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return TRUE;
    case WM_SIZE: Layout(); return TRUE;
    case kMsgDropped: {
        const std::vector<std::filesystem::path> paths = std::move(m_dropped);
        m_dropped.clear();
        m_pLogic->OnDropFiles(paths);
        return TRUE;
    }
    case WM_GETMINMAXINFO: {
        // Never smaller than the template: the panel's texts stay below its icon.
        auto* pInfo = reinterpret_cast<MINMAXINFO*>(lParam);
        RECT r = {0, 0, 319, 194};
        MapDialogRect(m_hWnd, &r);
        AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(m_hWnd, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
        pInfo->ptMinTrackSize = {r.right - r.left + Px(kGameIconWidth), r.bottom - r.top};
        // ...unless the screen is smaller: then the window fits the work area.
        MONITORINFO mi{sizeof mi, {}, {}, 0};
        if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
            pInfo->ptMinTrackSize.x = std::min(pInfo->ptMinTrackSize.x, mi.rcWork.right - mi.rcWork.left);
            pInfo->ptMinTrackSize.y = std::min(pInfo->ptMinTrackSize.y, mi.rcWork.bottom - mi.rcWork.top);
        }
        return TRUE;
    }
    case 0x02E0: {  // WM_DPICHANGED: the window moves to a screen of another scale
        m_nDpi = HIWORD(wParam);
        const RECT* pSuggested = reinterpret_cast<const RECT*>(lParam);
        SetFonts();
        SetWindowPos(m_hWnd, nullptr, pSuggested->left, pSuggested->top, pSuggested->right - pSuggested->left,
                     pSuggested->bottom - pSuggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The read-only edits keep a window's background, as text boxes do.
        if (reinterpret_cast<HWND>(lParam) == Item(kIdStatus) || reinterpret_cast<HWND>(lParam) == Item(kIdPath)) {
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return INT_PTR(GetSysColorBrush(COLOR_WINDOW));
        }
        return FALSE;
    case WM_CLOSE:
        m_pLogic->OnClose();
        m_bDone = true;
        DestroyWindow(m_hWnd);
        return TRUE;
    case WM_DESTROY:
        if (m_pDropTarget) (void)RevokeDragDrop(List());
        m_hWnd = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

void CWin32UmdWindow::OnCommand(int nId) {
    switch (nId) {
    case kIdOpen: m_pLogic->OnOpen(); break;
    case kIdApplyPatch: m_pLogic->OnApplyPatch(); break;
    case kIdCreatePatch: m_pLogic->OnCreatePatch(); break;
    case kIdExpand: m_pLogic->OnExpand(); break;
    case kIdAbout: m_pLogic->OnAbout(); break;
    case kIdUp: m_pLogic->OnUp(); break;
    case kIdUpKey: m_pLogic->OnUpKey(); break;
    case kIdUndoKey: m_pLogic->OnUndo(); break;
    case kIdImportFileKey: m_pLogic->OnImportFile(); break;
    case kIdImportFolderKey: m_pLogic->OnImportFolder(); break;
    case IDOK: {
        // Enter opens the folder of the row with the focus; it never ends the window.
        const int nRow = CurrentRow();
        if (GetFocus() == List() && nRow >= 0) m_pLogic->OnItemActivated(size_t(nRow));
        break;
    }
    case IDCANCEL: break;  // Escape: only a close request ends the window
    default: m_pLogic->OnCommand(nId); break;
    }
}

INT_PTR CWin32UmdWindow::OnNotify(const NMHDR& hdr) {
    if (hdr.code == TTN_GETDISPINFOW) {
        auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(hdr));
        std::wstring& strTip = HWND(hdr.idFrom) == Item(kIdPath) ? m_strPathTip : m_strProblemTip;
        info.lpszText = strTip.empty() ? const_cast<wchar_t*>(L"") : strTip.data();
        return 0;
    }
    if (hdr.idFrom != UINT_PTR(kIdList)) return 0;
    switch (hdr.code) {
    case LVN_ITEMACTIVATE: {
        const auto& act = reinterpret_cast<const NMITEMACTIVATE&>(hdr);
        if (act.iItem >= 0) m_pLogic->OnItemActivated(size_t(act.iItem));
        return 0;
    }
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(hdr);
        if (!m_bFilling && (change.uChanged & LVIF_STATE) && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED))
            m_pLogic->OnSelectionChanged();
        return 0;
    }
    default: return 0;
    }
}

void CWin32UmdWindow::OnContextMenu(HWND hFrom, int x, int y) {
    if (hFrom != List()) return;
    if (x == -1 && y == -1) {
        // Shift+F10 or the menu key: at the row with the focus, or at the top of the list.
        RECT rc = {LVIR_BOUNDS, 0, 0, 0};
        const int nRow = CurrentRow();
        POINT at = {Px(20), Px(10)};
        if (nRow >= 0 && ListView_GetItemRect(List(), nRow, &rc, LVIR_BOUNDS)) at = {rc.left + Px(20), (rc.top + rc.bottom) / 2};
        ClientToScreen(List(), &at);
        x = at.x;
        y = at.y;
    }
    m_pLogic->OnContextMenu({x, y});
}

LRESULT CALLBACK CWin32UmdWindow::ListProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR pThis) {
    if (uMsg == WM_DROPFILES) {
        reinterpret_cast<CWin32UmdWindow*>(pThis)->OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    return DefSubclassProc(hWnd, uMsg, wParam, lParam);
}

void CWin32UmdWindow::OnDropFiles(HDROP hDrop) {
    const std::vector<std::filesystem::path> paths = CWin32DropTarget::PathsOf(hDrop);
    DragFinish(hDrop);
    m_pLogic->OnDropFiles(paths);
}

void CWin32UmdWindow::CreateDropTarget() {
    HWND hList = List();
    SetWindowLongPtrW(hList, GWL_STYLE, GetWindowLongPtrW(hList, GWL_STYLE) | WS_CLIPCHILDREN);
    HWND hHint = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_BORDER | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0,
                                 0, 0, hList, HMENU(INT_PTR(kIdDropHint)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(hHint, WM_SETFONT, SendMessageW(hList, WM_GETFONT, 0, 0), FALSE);
    DropTargetEvents events;
    events.fnAccepts = [this] { return m_bAcceptsDrops; };
    events.fnShowHint = [this](bool bShow) { ShowDropHint(bShow); };
    events.fnDrop = [this](const std::vector<std::filesystem::path>& paths) {
        m_dropped = paths;
        PostMessageW(m_hWnd, kMsgDropped, 0, 0);
    };
    m_pDropTarget = new CWin32DropTarget(std::move(events));
    if (RegisterDragDrop(hList, m_pDropTarget) != S_OK) {
        // No OLE on this thread: the shell's plain drop still works, without the hint.
        m_pDropTarget->Release();
        m_pDropTarget = nullptr;
        DragAcceptFiles(hList, TRUE);
    }
}

IDropTarget* CWin32UmdWindow::DropTarget() const { return m_pDropTarget; }

// Along the bottom of the list, as on Linux.
void CWin32UmdWindow::ShowDropHint(bool bShow) {
    HWND hHint = DropHintLabel();
    if (bShow) {
        RECT rc{};
        GetClientRect(List(), &rc);
        const int nHeight = Px(26);
        SetWindowTextW(hHint, ZOLT_W(m_strDropHint).c_str());
        SetWindowPos(hHint, HWND_TOP, 0, rc.bottom - nHeight, rc.right, nHeight, SWP_NOACTIVATE);
    }
    ShowWindow(hHint, bShow ? SW_SHOWNA : SW_HIDE);
}

// --- IWindowView ---

void CWin32UmdWindow::SetTitle(const std::string& strTitle) { SetWindowTextW(m_hWnd, ZOLT_W(strTitle).c_str()); }

void CWin32UmdWindow::EnableControl(EControl control, bool bEnabled) {
    int nId = kIdList;
    switch (control) {
    case EControl::Open: nId = kIdOpen; break;
    case EControl::ApplyPatch: nId = kIdApplyPatch; break;
    case EControl::CreatePatch: nId = kIdCreatePatch; break;
    case EControl::Expand: nId = kIdExpand; break;
    case EControl::About: nId = kIdAbout; break;
    case EControl::Up: nId = kIdUp; break;
    case EControl::List: nId = kIdList; break;
    }
    EnableWindow(Item(nId), bEnabled);
    // A disabled list view keeps its white background and looks ready: grey it, as other
    // disabled controls are.
    if (nId == kIdList) {
        const COLORREF bk = GetSysColor(bEnabled ? COLOR_WINDOW : COLOR_BTNFACE);
        ListView_SetBkColor(List(), bk);
        ListView_SetTextBkColor(List(), bk);
        InvalidateRect(List(), nullptr, TRUE);
    }
}

void CWin32UmdWindow::SetPathText(const std::string& strText, const std::string& strToolTip) {
    SetDlgItemTextW(m_hWnd, kIdPath, ZOLT_W(strText).c_str());
    m_strPathTip = ZOLT_W(strToolTip);
}

void CWin32UmdWindow::SetStatusText(const std::string& strText) {
    SetDlgItemTextW(m_hWnd, kIdStatus, ZOLT_W(strText).c_str());
}

void CWin32UmdWindow::SetRows(const std::vector<ListRow>& rows, const std::vector<size_t>& selected, int nCurrent) {
    HWND hList = List();
    m_bFilling = true;
    SendMessageW(hList, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(hList);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::wstring name = ZOLT_W(rows[i].strName);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = int(i);
        item.pszText = name.data();
        item.iImage = rows[i].bDir ? 0 : 1;
        item.lParam = rows[i].bDir ? 0 : 1;  // 0 a folder, 1 a file
        const int n = ListView_InsertItem(hList, &item);
        if (n < 0) continue;
        std::wstring lba = ZOLT_W(rows[i].strLba), size = ZOLT_W(rows[i].strSize);
        ListView_SetItemText(hList, n, 1, lba.data());
        ListView_SetItemText(hList, n, 2, size.data());
    }
    for (size_t i : selected) ListView_SetItemState(hList, int(i), LVIS_SELECTED, LVIS_SELECTED);
    if (nCurrent >= 0) {
        ListView_SetItemState(hList, nCurrent, LVIS_FOCUSED, LVIS_FOCUSED);
        ListView_EnsureVisible(hList, nCurrent, FALSE);
    }
    SendMessageW(hList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hList, nullptr, TRUE);
    m_bFilling = false;
}

std::vector<size_t> CWin32UmdWindow::SelectedRows() const {
    std::vector<size_t> rows;
    for (int i = ListView_GetNextItem(List(), -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(List(), i, LVNI_SELECTED))
        rows.push_back(size_t(i));
    return rows;
}

int CWin32UmdWindow::CurrentRow() const { return ListView_GetNextItem(List(), -1, LVNI_FOCUSED); }

void CWin32UmdWindow::SetDropTarget(bool bAccepts, const std::string& strHint) {
    m_bAcceptsDrops = bAccepts;
    m_strDropHint = strHint;
}

void CWin32UmdWindow::ShowGame(const GamePanelData* pData) {
    if (m_hGameBitmap) {
        SendDlgItemMessageW(m_hWnd, kIdGameIcon, STM_SETIMAGE, IMAGE_BITMAP, 0);
        DeleteObject(m_hGameBitmap);
        m_hGameBitmap = nullptr;
    }
    m_strProblemTip = pData ? ZOLT_W(pData->strProblemDetails) : std::wstring();
    if (pData && !pData->icon.empty()) {
        m_hGameBitmap = ZOLT_DecodePng(pData->icon, Px(kGameIconWidth), Px(kGameIconHeight));
        SendDlgItemMessageW(m_hWnd, kIdGameIcon, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(m_hGameBitmap));
    }
    SetDlgItemTextW(m_hWnd, kIdGameTitle, pData ? ZOLT_W(pData->strTitle).c_str() : L"");
    SetDlgItemTextW(m_hWnd, kIdGameDiscId, pData ? ZOLT_W(pData->strDiscId).c_str() : L"");
    SetDlgItemTextW(m_hWnd, kIdGameProblem, pData ? ZOLT_W(pData->strProblem).c_str() : L"");
    m_bGameShown = pData != nullptr;
    for (int nId : {kIdGameIcon, kIdGameTitle, kIdGameDiscId, kIdGameProblem})
        ShowWindow(Item(nId), m_bGameShown ? SW_SHOW : SW_HIDE);
    Layout();
}

void CWin32UmdWindow::ShowSectorBar(bool bShown, const ImageLayout* pLayout, const std::string& strWhy) {
    m_pBar->SetLayout(pLayout, strWhy);
    m_bBarShown = bShown;
    ShowWindow(m_pBar->Handle(), bShown ? SW_SHOW : SW_HIDE);
    Layout();
}

void CWin32UmdWindow::SetSectorHighlight(const std::vector<std::string>& paths) { m_pBar->SetHighlight(paths); }

bool CWin32UmdWindow::CanDecodeIcon(const std::vector<unsigned char>& png) {
    HBITMAP hBitmap = ZOLT_DecodePng(png, 1, 1);
    if (!hBitmap) return false;
    DeleteObject(hBitmap);
    return true;
}
