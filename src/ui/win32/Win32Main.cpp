#include "ui/win32/Win32Main.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <filesystem>
#include <string>

#include "file/ZOLT_Lang.h"
#include "ui/win32/DlgTemplate.h"
#include "ui/win32/Win32Host.h"
#include "ui/win32/Win32Window.h"

// The folder the running program file is in: the about box looks for the documents from there.
static std::filesystem::path ProgramDir() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    return std::filesystem::path(path).parent_path();
}

int ZOLT_RunWin32Window(const std::filesystem::path& image) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    // The folder browser and the picture decoder are COM objects.
    const HRESULT hr = OleInitialize(nullptr);
    int nResult = 2;
    {
        CWin32DialogHost host;
        CWin32UmdWindow window(host, ProgramDir());
        if (HWND hWnd = window.Create()) {
            host.SetOwner(hWnd);
            if (!image.empty()) window.Logic().OpenStartFile(image);
            nResult = window.Run();
        } else {
            MessageBoxW(nullptr, ZOLT_W(ZT("FileList 初始化失败")).c_str(), L"ZOLT_UMD", MB_OK);
        }
    }
    if (SUCCEEDED(hr)) OleUninitialize();
    return nResult == 2 ? 2 : 0;
}
