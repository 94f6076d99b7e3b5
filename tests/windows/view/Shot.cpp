#include "Shot.h"

#include <objbase.h>
#include <wincodec.h>

#include <vector>

namespace {

constexpr int kCaption = 26;  // the caption bar drawn above the client area

// One window drawn into its own bitmap (Wine's WM_PRINT leaves the children out), copied to
// its place, then its children over it.
void PrintInto(HWND hWnd, HDC hdcOut, POINT at, bool bClientOnly) {
    RECT r{};
    if (bClientOnly)
        GetClientRect(hWnd, &r);
    else
        GetWindowRect(hWnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC hdc = CreateCompatibleDC(hdcOut);
    HBITMAP hBitmap = CreateCompatibleBitmap(hdcOut, w, h);
    HGDIOBJ hOld = SelectObject(hdc, hBitmap);
    // What a control leaves unpainted (a list's empty part) shows the background it has on screen.
    const RECT all = {0, 0, w, h};
    FillRect(hdc, &all, GetSysColorBrush(bClientOnly ? COLOR_BTNFACE : COLOR_WINDOW));
    SendMessageW(hWnd, WM_PRINT, WPARAM(hdc), PRF_CLIENT | PRF_ERASEBKGND | (bClientOnly ? 0 : PRF_NONCLIENT));
    BitBlt(hdcOut, at.x, at.y, w, h, hdc, 0, 0, SRCCOPY);
    SelectObject(hdc, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hdc);
    HWND hChild = GetWindow(hWnd, GW_CHILD);
    if (!hChild) return;
    POINT client = {0, 0};
    ClientToScreen(hWnd, &client);
    RECT wr{};
    GetWindowRect(hWnd, &wr);
    const POINT base = bClientOnly ? at : POINT{at.x + (client.x - wr.left), at.y + (client.y - wr.top)};
    for (HWND hc = GetWindow(hChild, GW_HWNDLAST); hc; hc = GetWindow(hc, GW_HWNDPREV)) {
        if (!(GetWindowLongPtrW(hc, GWL_STYLE) & WS_VISIBLE)) continue;  // its own flag: the box may not be shown yet
        RECT cr{};
        GetWindowRect(hc, &cr);
        PrintInto(hc, hdcOut, {base.x + (cr.left - client.x), base.y + (cr.top - client.y)}, false);
    }
}

}  // namespace

bool ZOLT_SaveWindowPng(HWND hWnd, const std::filesystem::path& file) {
    RECT rc{};
    GetClientRect(hWnd, &rc);
    const int w = rc.right, h = rc.bottom + kCaption;
    if (w <= 0 || h <= 0) return false;
    HDC hScreen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(hScreen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hdc, hBitmap);
    // A caption bar with the icon's place and the title, as the window manager would draw it.
    const RECT bar = {0, 0, w, kCaption};
    FillRect(hdc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
    wchar_t title[512] = {};
    GetWindowTextW(hWnd, title, 512);
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT text = {8, 0, w - 8, kCaption};
    DrawTextW(hdc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(hdc, hOldFont);
    PrintInto(hWnd, hdc, {0, kCaption}, true);
    GdiFlush();
    // Opaque pixels: GDI leaves the alpha bytes at zero.
    auto* p = static_cast<uint32_t*>(pBits);
    for (int i = 0; i < w * h; ++i) p[i] |= 0xFF000000u;
    bool bOk = false;
    IWICImagingFactory* pFactory = nullptr;
    IWICStream* pStream = nullptr;
    IWICBitmapEncoder* pEncoder = nullptr;
    IWICBitmapFrameEncode* pFrame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&pFactory))) &&
        SUCCEEDED(pFactory->CreateStream(&pStream)) &&
        SUCCEEDED(pStream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(pFactory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &pEncoder)) &&
        SUCCEEDED(pEncoder->Initialize(pStream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(pEncoder->CreateNewFrame(&pFrame, nullptr)) && SUCCEEDED(pFrame->Initialize(nullptr)) &&
        SUCCEEDED(pFrame->SetSize(UINT(w), UINT(h))) && SUCCEEDED(pFrame->SetPixelFormat(&format)) &&
        SUCCEEDED(pFrame->WritePixels(UINT(h), UINT(w) * 4, UINT(w * h * 4), static_cast<BYTE*>(pBits))) &&
        SUCCEEDED(pFrame->Commit()) && SUCCEEDED(pEncoder->Commit()))
        bOk = true;
    for (IUnknown* pUnk : {static_cast<IUnknown*>(pFrame), static_cast<IUnknown*>(pEncoder),
                           static_cast<IUnknown*>(pStream), static_cast<IUnknown*>(pFactory)})
        if (pUnk) pUnk->Release();
    SelectObject(hdc, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hdc);
    ReleaseDC(nullptr, hScreen);
    return bOk;
}
