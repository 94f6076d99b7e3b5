#include "ui/win32/Win32SectorBar.h"

#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/win32/DlgTemplate.h"

namespace {

constexpr wchar_t kClass[] = L"ZoltSectorBar";

COLORREF Colour(uint32_t rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

}  // namespace

HWND CWin32SectorBar::Create(HWND hParent, int nId) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CWin32SectorBar::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc);
    }();
    if (!atom) return nullptr;
    m_hWnd = CreateWindowExW(0, kClass, L"", WS_CHILD, 0, 0, 10, 10, hParent, reinterpret_cast<HMENU>(INT_PTR(nId)),
                             GetModuleHandleW(nullptr), this);
    m_hTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                             0, m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = m_hWnd;
    ti.uId = UINT_PTR(m_hWnd);
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(m_hTip, TTM_ADDTOOLW, 0, LPARAM(&ti));
    SendMessageW(m_hTip, TTM_SETMAXTIPWIDTH, 0, 600);
    return m_hWnd;
}

void CWin32SectorBar::SetLayout(const ImageLayout* pLayout, const std::string& strWhy) {
    if (pLayout)
        m_model.SetLayout(*pLayout);
    else
        m_model.Clear(strWhy);
    Invalidate();
}

void CWin32SectorBar::SetHighlight(const std::vector<std::string>& paths) {
    if (m_model.SetHighlight(paths)) Invalidate();
}

RECT CWin32SectorBar::BarRect() const {
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    return {1, CSectorBarModel::kMarkHeight + 1, std::max(1L, rc.right - 1),
            CSectorBarModel::kMarkHeight + 1 + CSectorBarModel::kBarHeight};
}

std::string CWin32SectorBar::ToolTipAt(int x) const {
    const RECT bar = BarRect();
    return m_model.ToolTipAt(x - bar.left, bar.right - bar.left);
}

void CWin32SectorBar::Paint(HDC hdc) {
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    const RECT bar = BarRect();
    const int w = bar.right - bar.left, h = bar.bottom - bar.top;
    const RECT frame = {bar.left - 1, bar.top - 1, bar.right + 1, bar.bottom + 1};
    FrameRect(hdc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
    const CSectorBarModel::Strip strip = m_model.Render(w, h);
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(m_hWnd), WM_GETFONT, 0, 0));
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SetBkMode(hdc, TRANSPARENT);
    if (!strip.pixels.empty()) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = strip.nWidth;
        bmi.bmiHeader.biHeight = -strip.nHeight;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        // 0xRRGGBB is the byte order B, G, R of a 32-bit DIB already.
        SetDIBitsToDevice(hdc, bar.left, bar.top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), strip.pixels.data(), &bmi,
                          DIB_RGB_COLORS);
        // Over each highlighted run a mark as wide as the run and wider at the top.
        HBRUSH hMark = CreateSolidBrush(Colour(CSectorBarModel::SelectedRgb()));
        HGDIOBJ hOldBrush = SelectObject(hdc, hMark);
        HGDIOBJ hOldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
        for (const auto& [first, last] : strip.marks) {
            const int l = bar.left + first, r = bar.left + last + 1;
            const POINT shape[4] = {{l - 4, 0}, {r + 4, 0}, {r, CSectorBarModel::kMarkHeight}, {l, CSectorBarModel::kMarkHeight}};
            Polygon(hdc, shape, 4);
        }
        SelectObject(hdc, hOldPen);
        SelectObject(hdc, hOldBrush);
        DeleteObject(hMark);
    } else if (!m_model.Reason().empty()) {
        RECT text = {bar.left + 4, bar.top, bar.right - 4, bar.bottom};
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(hdc, ZOLT_W(m_model.Reason()).c_str(), -1, &text,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    // The legend: a box of each colour and its name.
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    const int top = bar.bottom + 1 + CSectorBarModel::kLegendGap;
    const int box = std::max(4, int(tm.tmAscent) - 2);
    int x = 1;
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    for (const CSectorBarModel::LegendItem& item : CSectorBarModel::Legend()) {
        HBRUSH hBrush = CreateSolidBrush(Colour(item.rgb));
        const RECT sample = {x, top + (int(tm.tmHeight) - box) / 2, x + box, top + (int(tm.tmHeight) - box) / 2 + box};
        FillRect(hdc, &sample, hBrush);
        FrameRect(hdc, &sample, GetSysColorBrush(COLOR_BTNSHADOW));
        DeleteObject(hBrush);
        x += box + 4;
        const std::wstring text = ZOLT_W(item.pText);
        SIZE size{};
        GetTextExtentPoint32W(hdc, text.c_str(), int(text.size()), &size);
        TextOutW(hdc, x, top, text.c_str(), int(text.size()));
        x += size.cx + 14;
    }
    SelectObject(hdc, hOldFont);
}

LRESULT CALLBACK CWin32SectorBar::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pThis = reinterpret_cast<CWin32SectorBar*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    switch (uMsg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                          LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hWnd, &ps);
        if (pThis) pThis->Paint(hdc);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        if (pThis) pThis->Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        if (pThis) pThis->Invalidate();
        return 0;
    case WM_MOUSEMOVE:
        // A new column under the mouse: the tooltip asks for its text again.
        if (pThis && GET_X_LPARAM(lParam) != pThis->m_nTipColumn) {
            pThis->m_nTipColumn = GET_X_LPARAM(lParam);
            TOOLINFOW ti{};
            ti.cbSize = sizeof ti;
            ti.hwnd = hWnd;
            ti.uId = UINT_PTR(hWnd);
            ti.lpszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(pThis->m_hTip, TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
        }
        break;
    case WM_NOTIFY: {
        auto* pInfo = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (pThis && pInfo->hdr.code == TTN_GETDISPINFOW) {
            pThis->m_strTip = ZOLT_W(pThis->ToolTipAt(pThis->m_nTipColumn));
            pInfo->lpszText = pThis->m_strTip.empty() ? const_cast<wchar_t*>(L"") : pThis->m_strTip.data();
            return 0;
        }
        break;
    }
    default: break;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
