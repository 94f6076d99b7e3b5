// The Win32 host's own boxes: the number box (131), the about box and the progress window.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>

#include "file/ZOLT_Lang.h"
#include "ui/logic/InputBoxLogic.h"
#include "ui/logic/UiTexts.h"
#include "ui/win32/DlgTemplate.h"
#include "ui/win32/Win32Host.h"

namespace {

// The extra character is room for the terminator that GetWindowTextW writes; the second resize
// cuts the string to the count copied, so an empty field gives an empty string.
std::wstring GetText(HWND hWnd) {
    std::wstring s(size_t(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(hWnd, s.data(), int(s.size()))));
    return s;
}

// --- the number box ---

enum { kIdDec = 1003, kIdHex = 1004, kIdPrompt = 1011, kIdLimit = 1012, kIdDecLabel = 1013, kIdHexLabel = 1014 };

// Lives on the stack of ZOLT_RunInputBox while the modal box runs; the dialog procedure reaches it
// through DWLP_USER. bUpdating is true while the procedure itself writes the fields, so that the
// EN_CHANGE this causes is not taken for typing.
struct InputBoxState {
    std::string strCaption;
    CInputBoxLogic logic;
    bool bUpdating = false;
};

// Shows a field's text only when it differs, so the two change handlers settle at once.
void SetIfDiffers(HWND hEdit, const std::string& strText) {
    const std::wstring text = ZOLT_W(strText);
    if (GetText(hEdit) != text) SetWindowTextW(hEdit, text.c_str());
}

void ShowLimit(HWND hWnd, const CInputBoxLogic& logic) {
    SetIfDiffers(GetDlgItem(hWnd, kIdLimit), logic.LimitText());
}

// Keeps the two fields showing one number: a change in either goes to the logic, and both are then
// refreshed from it. Messages that come before WM_INITDIALOG find a null pState.
INT_PTR CALLBACK InputBoxProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pState = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    switch (uMsg) {
    case WM_INITDIALOG: {
        pState = reinterpret_cast<InputBoxState*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        SetWindowTextW(hWnd, ZOLT_W(pState->strCaption).c_str());
        SendDlgItemMessageW(hWnd, kIdDec, EM_LIMITTEXT, CInputBoxLogic::kDecMaxChars, 0);
        SendDlgItemMessageW(hWnd, kIdHex, EM_LIMITTEXT, CInputBoxLogic::kHexMaxChars, 0);
        // Setting an edit's text sends EN_CHANGE at once, and pState is already stored by now.
        // Without the flag, filling the decimal field would run its change handler before the
        // other fields are filled.
        pState->bUpdating = true;
        SetDlgItemTextW(hWnd, kIdDec, ZOLT_W(pState->logic.DecText()).c_str());
        SetDlgItemTextW(hWnd, kIdHex, ZOLT_W(pState->logic.HexText()).c_str());
        SetDlgItemTextW(hWnd, kIdDecLabel, ZOLT_W(pState->logic.DecLabel()).c_str());
        SetDlgItemTextW(hWnd, kIdHexLabel, ZOLT_W(pState->logic.HexLabel()).c_str());
        ShowLimit(hWnd, pState->logic);
        pState->bUpdating = false;
        // The decimal text selected, so typing replaces it.
        SetFocus(GetDlgItem(hWnd, kIdDec));
        SendDlgItemMessageW(hWnd, kIdDec, EM_SETSEL, 0, -1);
        // FALSE keeps the focus set above; with TRUE the dialog manager would move it to the first
        // tab stop, which is the OK button.
        return FALSE;
    }
    case WM_COMMAND: {
        const int nId = LOWORD(wParam);
        // Enter and Esc arrive here as well as the buttons. Only the id is returned; the number
        // stays in the state, where the caller reads it after OK.
        if (nId == IDOK || nId == IDCANCEL) {
            EndDialog(hWnd, nId);
            return TRUE;
        }
        if (HIWORD(wParam) != EN_CHANGE || !pState || pState->bUpdating) return FALSE;
        pState->bUpdating = true;
        HWND hDec = GetDlgItem(hWnd, kIdDec), hHex = GetDlgItem(hWnd, kIdHex);
        if (nId == kIdDec) {
            pState->logic.OnDecChanged(ZOLT_U8(GetText(hDec)));
            // The field being typed in is rewritten only when the logic holds another text, since
            // SetWindowTextW puts the caret back at the start.
            SetIfDiffers(hDec, pState->logic.DecText());
            SetIfDiffers(hHex, pState->logic.HexText());
        } else if (nId == kIdHex) {
            // The caret must be read before the field is rewritten, which loses it. It goes to the
            // logic with the text and is set again below as an empty selection.
            DWORD dwStart = 0;
            SendMessageW(hHex, EM_GETSEL, WPARAM(&dwStart), 0);
            size_t nCaret = dwStart;
            pState->logic.OnHexChanged(ZOLT_U8(GetText(hHex)), nCaret);
            SetIfDiffers(hHex, pState->logic.HexText());
            SetIfDiffers(hDec, pState->logic.DecText());
            SendMessageW(hHex, EM_SETSEL, nCaret, nCaret);
            SendMessageW(hHex, EM_SCROLLCARET, 0, 0);
        }
        ShowLimit(hWnd, pState->logic);
        pState->bUpdating = false;
        return TRUE;
    }
    default: return FALSE;
    }
}

// --- the about box ---

struct AboutState {
    // Neither pointer is owned: both lead to arguments of ZOLT_RunAboutBox, which outlive its
    // modal box.
    const AboutInfo* pInfo;
    const CWin32DialogHost::UrlOpener* pOpener;
    HICON hIcon;
};

// kIdVersion has the same number as kIdDec, which works because an id has to be unique only within
// its own dialog.
enum { kIdAboutIcon = 1000, kIdLinks = 1001, kIdCredit = 1002, kIdVersion = 1003, kIdLabel = -1 };

// Top to bottom: icon, version, links, "Programmed by", credit; each centred, the box as wide
// as the links need (never narrower than its template).
void LayoutAbout(HWND hWnd) {
    RECT wr{}, cr{};
    GetWindowRect(hWnd, &wr);
    GetClientRect(hWnd, &cr);
    // The frame is what the window has beyond its client area; SetWindowPos below takes the outer
    // size, so it is added back there.
    const int frameW = (wr.right - wr.left) - cr.right, frameH = (wr.bottom - wr.top) - cr.bottom;
    int clientW = cr.right;
    HWND hLinks = GetDlgItem(hWnd, kIdLinks);
    SIZE ideal = {0, 0};
    // LM_GETIDEALHEIGHT with a SIZE to fill is the ideal-size query (LM_GETIDEALSIZE).
    if (!SendMessageW(hLinks, LM_GETIDEALHEIGHT, WPARAM(4096), LPARAM(&ideal)) || ideal.cx <= 0) {
        // With no ideal width to go by, the links get the client width less 8 pixels on each side,
        // and the control is asked for its height at that width.
        ideal.cx = clientW - 16;
        ideal.cy = LONG(SendMessageW(hLinks, LM_GETIDEALHEIGHT, WPARAM(ideal.cx), 0));
    }
    // A client 330 wide with links of 400 becomes 416; with links of 300 it stays at 330.
    if (ideal.cx >= clientW - 16) clientW = int(ideal.cx) + 16;
    const int ids[] = {kIdAboutIcon, kIdVersion, kIdLinks, kIdLabel, kIdCredit};
    // The gap below each control, in the order of ids, so the two arrays must be changed together.
    // The gap under the credit counts too: the client height is the five heights plus 38 for the
    // gaps and 16 for the margins.
    const int after[] = {2, 16, 16, 2, 2};
    int sizes[5][2];
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        RECT r{};
        HWND hCtl = GetDlgItem(hWnd, ids[i]);
        GetWindowRect(hCtl, &r);
        // The icon keeps its own width and the links take their ideal one; the rest start from the
        // whole client width and are cut to the margins when placed.
        sizes[i][0] = ids[i] == kIdAboutIcon ? r.right - r.left : (ids[i] == kIdLinks ? int(ideal.cx) : clientW);
        sizes[i][1] = ids[i] == kIdLinks ? int(ideal.cy) : r.bottom - r.top;
        total += sizes[i][1] + after[i];
    }
    const int clientH = total + 8 + 8;
    SetWindowPos(hWnd, nullptr, 0, 0, clientW + frameW, clientH + frameH, SWP_NOMOVE | SWP_NOZORDER);
    int y = 8;
    for (int i = 0; i < 5; ++i) {
        const int w = std::min(sizes[i][0], clientW - 16);
        // In a client 416 wide, an icon of 32 lands at (400 - 32) / 2 + 8 = 192, so its middle is
        // at 208; a control of the full 400 starts at the margin, 8.
        MoveWindow(GetDlgItem(hWnd, ids[i]), (clientW - 16 - w) / 2 + 8, y, w, sizes[i][1], TRUE);
        y += sizes[i][1] + after[i];
    }
}

INT_PTR CALLBACK AboutProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pState = reinterpret_cast<AboutState*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    switch (uMsg) {
    case WM_INITDIALOG: {
        pState = reinterpret_cast<AboutState*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        SendMessageW(hWnd, WM_SETICON, ICON_BIG, LPARAM(pState->hIcon));
        SendMessageW(hWnd, WM_SETICON, ICON_SMALL, LPARAM(pState->hIcon));
        SetWindowTextW(hWnd, ZOLT_W(pState->pInfo->strCaption).c_str());
        SendDlgItemMessageW(hWnd, kIdAboutIcon, STM_SETICON, WPARAM(pState->hIcon), 0);
        SetDlgItemTextW(hWnd, kIdVersion, ZOLT_W(pState->pInfo->strVersion).c_str());
        SetDlgItemTextW(hWnd, kIdLinks, ZOLT_AboutLinksMarkup(*pState->pInfo).c_str());
        SetDlgItemTextW(hWnd, kIdCredit, ZOLT_W(pState->pInfo->strCredit).c_str());
        // Has to follow the icon and the texts, because it measures the controls with their
        // contents.
        LayoutAbout(hWnd);
        return TRUE;
    }
    case WM_NOTIFY: {
        // A WM_NOTIFY structure starts with an NMHDR, so hdr can be read whoever sent it. The item
        // part exists only for the link control, which is why the code and the id are tested
        // before szUrl is touched.
        const auto* pLink = reinterpret_cast<const NMLINK*>(lParam);
        if ((pLink->hdr.code == NM_CLICK || pLink->hdr.code == NM_RETURN) && pLink->hdr.idFrom == UINT_PTR(kIdLinks) &&
            pLink->item.szUrl[0] && pState)
            (*pState->pOpener)(pLink->item.szUrl);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hWnd, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

// Runs the box modally and gives the number, or nullopt when it ends in any way but OK, a box that
// could not be created included. The order of the Add calls is also the tab order.
std::optional<uint32_t> ZOLT_RunInputBox(HWND hOwner, const std::string& strCaption, const std::string& strPrompt,
                                         uint32_t nInitial, uint32_t nMax, ENumberKind eKind) {
    // The labels and the maximum's line come from the logic; the line under the fields has room
    // for two lines, as the notice of a value lowered to the maximum can take.
    CDlgTemplate t(ZOLT_W(ZT("相对于文件的偏移")), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 152, 140);
    t.Add(IDOK, L"BUTTON", ZOLT_W(ZT("确定")), BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 118, 50, 14);
    t.Add(IDCANCEL, L"BUTTON", ZOLT_W(ZT("取消")), BS_PUSHBUTTON | WS_TABSTOP, 72, 118, 50, 14);
    t.Add(kIdDec, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 66, 71, 65, 14);
    t.Add(kIdHex, L"EDIT", L"", ES_AUTOHSCROLL | ES_UPPERCASE | WS_BORDER | WS_TABSTOP, 66, 85, 65, 14);
    t.Add(kIdDecLabel, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 7, 74, 58, 10);
    t.Add(kIdHexLabel, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 7, 88, 58, 10);
    t.Add(kIdLimit, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 7, 101, 138, 16);
    t.Add(kIdPrompt, L"STATIC", ZOLT_W(strPrompt), SS_LEFT | SS_NOPREFIX, 7, 7, 138, 61);
    InputBoxState state{strCaption, CInputBoxLogic(nInitial, nMax, eKind)};
    const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), hOwner, &InputBoxProc, LPARAM(&state));
    if (r != IDOK) return std::nullopt;
    return state.logic.Value();
}

// Each link gives one line: its label as plain text, then the clickable part, which shows the
// address itself when the link has no text. An empty list gives an empty string.
std::wstring ZOLT_AboutLinksMarkup(const AboutInfo& info) {
    std::wstring markup;
    for (const AboutLink& link : info.links) {
        const std::wstring url = ZOLT_W(link.strUrl);
        const std::wstring text = link.strText.empty() ? url : ZOLT_W(link.strText);
        markup += ZOLT_W(link.strLabel) + L"<a href=\"" + url + L"\">" + text + L"</a>\r\n";
    }
    return markup;
}

void ZOLT_RunAboutBox(HWND hOwner, const AboutInfo& info, const CWin32DialogHost::UrlOpener& opener) {
    CDlgTemplate t(ZOLT_W(ZT("关于 CAbout")), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 219, 143);
    t.Add(kIdAboutIcon, L"STATIC", L"", SS_ICON, 57, 7, 20, 20);
    // The link class has to be registered before this point: a dialog with an unknown control
    // class is not created.
    t.Add(kIdLinks, WC_LINK, L"", WS_TABSTOP, 7, 33, 205, 41);
    t.Add(kIdCredit, L"EDIT", L"", WS_BORDER | ES_MULTILINE | ES_CENTER | ES_READONLY | ES_AUTOHSCROLL, 7, 90, 205, 46);
    t.Add(kIdVersion, L"STATIC", L"", WS_GROUP | SS_CENTER | SS_NOPREFIX, 81, 7, 101, 19);
    t.Add(kIdLabel, L"STATIC", L"Programmed by", WS_GROUP | SS_CENTER, 7, 79, 205, 8);
    // LoadIconW gives a shared icon, so nothing has to destroy it afterwards.
    AboutState state{&info, &opener, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(130))};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), hOwner, &AboutProc, LPARAM(&state));
}

// --- the progress window ---

namespace {

// Shows that long work is running on the thread that calls Update. The wait cursor comes at once,
// the window only after kShowAfterMs, and the destructor takes both away. Messages are handled
// only inside Update, so the work must call it often for Cancel to be noticed. The window keeps
// the object's address, so the object must stay where it was made.
class CWin32Busy : public IBusy {
public:
    static constexpr int kShowAfterMs = 500;

    CWin32Busy(HWND hOwner, std::string strLabel, bool bCancellable)
        : m_hOwner(hOwner), m_strLabel(std::move(strLabel)), m_bCancellable(bCancellable),
          m_start(std::chrono::steady_clock::now()) {
        m_hOldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // A picker or box that just closed must not stay on screen while the work runs.
        if (m_hOwner) UpdateWindow(m_hOwner);
    }
    ~CWin32Busy() override {
        if (m_hDlg) {
            // Enabled before the window goes: while the owner is disabled, Windows would activate
            // some other window in its place, perhaps one of another program.
            if (m_hOwner) EnableWindow(m_hOwner, TRUE);
            DestroyWindow(m_hDlg);
        }
        SetCursor(m_hOldCursor);
    }
    // False tells the worker to stop, and stays false once Cancel was pressed.
    bool Update(uint64_t nDone, uint64_t nTotal) override {
        const auto nNow = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
        if (!m_hDlg) {
            // Work that ends within half a second shows no window, and no messages are taken from
            // the queue until then.
            if (nNow < kShowAfterMs) return !m_bCancelled;
            Show();
        }
        // Repainting and answering Cancel every 50 ms costs nothing next to disc I/O.
        if (m_nLastPump >= 0 && nNow - m_nLastPump < 50 && nDone < nTotal) return !m_bCancelled;
        // Reached on the first pass, when m_nLastPump is still -1, then after 50 ms or more, and
        // also whenever nDone has reached nTotal, so the final state is not held back.
        m_nLastPump = nNow;
        if (m_hDlg) {
            const std::wstring text = ZOLT_W(m_strLabel + "\r\n" + ZOLT_Format(ZT("%llu / %llu 字节"), (unsigned long long)nDone,
                                                                          (unsigned long long)nTotal));
            SetDlgItemTextW(m_hDlg, 100, text.c_str());
            // The bar runs from 0 to 1000: 3,000 of 12,000 bytes gives 250. A count beyond the
            // total stops at 1000, and a total of zero shows an empty bar instead of dividing by
            // it.
            SendDlgItemMessageW(m_hDlg, 101, PBM_SETPOS, nTotal ? WPARAM(std::min(nDone, nTotal) * 1000 / nTotal) : 0, 0);
        }
        MSG msg;
        // Takes the messages of the thread's other windows too, so the owner goes on repainting.
        // Those that IsDialogMessageW has handled, such as Tab or Esc, must not be dispatched a
        // second time.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (m_hDlg && IsDialogMessageW(m_hDlg, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A press of Cancel is handled within the loop above, so it already counts in this answer.
        return !m_bCancelled;
    }
    bool Cancelled() const override { return m_bCancelled; }

private:
    static INT_PTR CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        if (uMsg == WM_INITDIALOG) {
            SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
            SendDlgItemMessageW(hWnd, 101, PBM_SETRANGE32, 0, 1000);
            return TRUE;
        }
        auto* pThis = reinterpret_cast<CWin32Busy*>(GetWindowLongPtrW(hWnd, DWLP_USER));
        // Esc sends IDCANCEL even when the window has no Cancel button, hence the test of
        // m_bCancellable.
        if (uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && pThis && pThis->m_bCancellable) {
            pThis->m_bCancelled = true;
            // Grey shows that the press was taken; the window stays until the worker has stopped
            // and this object is destroyed.
            EnableWindow(GetDlgItem(hWnd, IDCANCEL), FALSE);
            return TRUE;
        }
        return FALSE;
    }
    void Show() {
        CDlgTemplate t(L"ZOLT_UMD", WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER, 220, 70);
        t.Add(100, L"STATIC", ZOLT_W(m_strLabel), SS_LEFT | SS_NOPREFIX, 8, 6, 204, 22);
        t.Add(101, PROGRESS_CLASSW, L"", 0, 8, 32, 204, 10);
        if (m_bCancellable) t.Add(IDCANCEL, L"BUTTON", ZOLT_W(ZT("取消")), BS_PUSHBUTTON | WS_TABSTOP, 85, 50, 50, 14);
        m_hDlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), m_hOwner, &Proc, LPARAM(this));
        // The work goes on without the window, and the next Update calls Show again.
        if (!m_hDlg) return;
        // Makes the window act as a modal one: Update dispatches the owner's messages too, and a
        // disabled owner gets no mouse or keyboard input from them.
        if (m_hOwner) EnableWindow(m_hOwner, FALSE);
        ShowWindow(m_hDlg, SW_SHOW);
    }

    HWND m_hOwner;
    std::string m_strLabel;
    bool m_bCancellable;
    bool m_bCancelled = false;
    std::chrono::steady_clock::time_point m_start;
    // Milliseconds since m_start at the last pass through the message loop; -1 before the first.
    long long m_nLastPump = -1;
    HWND m_hDlg = nullptr;
    HCURSOR m_hOldCursor = nullptr;
};

}  // namespace

// The busy state lasts as long as the returned object, so the caller ends it by letting go of the
// pointer.
std::unique_ptr<IBusy> CWin32DialogHost::BeginBusy(const std::string& strLabel, bool bCancellable) {
    return std::make_unique<CWin32Busy>(m_hOwner, strLabel, bCancellable);
}
