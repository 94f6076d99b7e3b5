// Drives the Win32 view in-process under Wine: the main window over a scripted host and real
// images, its list read back row by row, the buttons and menu commands sent as the controls
// send them, files dropped with a synthesized WM_DROPFILES (Chinese folder names), the keys,
// and the real number box and about box. What it changed in the images is read back on the
// Linux side (run_view_test.sh, with isoinfo and 7z).
//   zolt_win32_view_test.exe WORKDIR
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedHost.h"
#include "Shot.h"
#include "file/ZOLT_WinText.h"
#include "ui/logic/UmdDlg.h"
#include "ui/win32/Win32Host.h"
#include "ui/win32/Win32SectorBar.h"
#include "ui/win32/Win32Window.h"

namespace {

namespace fs = std::filesystem;
using W = CWin32UmdWindow;

int g_nFailed = 0;
fs::path g_shots;  // ZOLT_SHOT_DIR: where the windows' pictures go (none without it)

void Shot(HWND hWnd, const wchar_t* pName) {
    if (g_shots.empty()) return;
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const bool bSaved = ZOLT_SaveWindowPng(hWnd, g_shots / pName);
    if (!bSaved) std::printf("FAILED  picture %ls\n", pName);
}

void Check(bool bOk, const std::string& strName, const std::string& strWhy = {}) {
    std::printf("%s  %s%s%s\n", bOk ? "ok     " : "FAILED ", strName.c_str(), bOk || strWhy.empty() ? "" : ": ",
                bOk ? "" : strWhy.c_str());
    if (!bOk) ++g_nFailed;
}

std::string Text(HWND hWnd) {
    std::wstring s(size_t(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(hWnd, s.data(), int(s.size()))));
    return ZOLT_WideToText(s);
}

struct Row {
    std::string name, lba, size;
};

std::vector<Row> Rows(HWND hList) {
    std::vector<Row> rows;
    const int n = ListView_GetItemCount(hList);
    for (int i = 0; i < n; ++i) {
        Row row;
        for (int col = 0; col < 3; ++col) {
            wchar_t buf[512] = {};
            ListView_GetItemText(hList, i, col, buf, 512);
            (col == 0 ? row.name : col == 1 ? row.lba : row.size) = ZOLT_WideToText(buf);
        }
        rows.push_back(row);
    }
    return rows;
}

int RowOf(HWND hList, const std::string& name) {
    const std::vector<Row> rows = Rows(hList);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return int(i);
    return -1;
}

// Selects exactly the named rows, the first with the focus, as a click and Ctrl+clicks do.
void Select(HWND hList, const std::vector<std::string>& names) {
    ListView_SetItemState(hList, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (const std::string& name : names) {
        const int i = RowOf(hList, name);
        if (i < 0) Check(false, "select " + name, "not listed");
        ListView_SetItemState(hList, i, LVIS_SELECTED | (name == names.front() ? LVIS_FOCUSED : 0),
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
}

// A double-click on a row, as the list reports it.
void Activate(W& win, const std::string& name) {
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = win.List();
    act.hdr.idFrom = W::kIdList;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = RowOf(win.List(), name);
    SendMessageW(win.Handle(), WM_NOTIFY, W::kIdList, LPARAM(&act));
}

void Click(W& win, int nId) { SendMessageW(win.Handle(), WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), LPARAM(win.Item(nId))); }

// The context menu from the keyboard (Shift+F10 sends it so), the host choosing nChoice.
void Menu(W& win, ScriptedHost& host, int nChoice) {
    host.menuChoices.push_back(nChoice);
    SendMessageW(win.Handle(), WM_CONTEXTMENU, WPARAM(win.List()), MAKELPARAM(-1, -1));
}

// The shell's block of dropped paths (DROPFILES and the wide paths after it).
HGLOBAL DropFiles(const std::vector<std::wstring>& paths) {
    size_t nChars = 1;
    for (const std::wstring& p : paths) nChars += p.size() + 1;
    HGLOBAL hMem = GlobalAlloc(GHND, sizeof(DROPFILES) + nChars * sizeof(wchar_t));
    auto* pDrop = static_cast<DROPFILES*>(GlobalLock(hMem));
    pDrop->pFiles = sizeof(DROPFILES);
    pDrop->fWide = TRUE;
    auto* pOut = reinterpret_cast<wchar_t*>(pDrop + 1);
    for (const std::wstring& p : paths) {
        std::copy(p.begin(), p.end(), pOut);
        pOut += p.size() + 1;
    }
    GlobalUnlock(hMem);
    return hMem;
}

// A drop of these paths on the list, as the shell sends it to a window without OLE.
void Drop(W& win, const std::vector<std::wstring>& paths) {
    SendMessageW(win.List(), WM_DROPFILES, WPARAM(DropFiles(paths)), 0);
}

// What a drag from the file manager carries: the dropped paths as CF_HDROP.
class FileDrag final : public IDataObject {
public:
    explicit FileDrag(std::vector<std::wstring> paths) : m_paths(std::move(paths)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IDataObject) return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pFmt) override {
        return pFmt && pFmt->cfFormat == CF_HDROP && (pFmt->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pFmt, STGMEDIUM* pMedium) override {
        if (QueryGetData(pFmt) != S_OK) return DV_E_FORMATETC;
        *pMedium = {};
        pMedium->tymed = TYMED_HGLOBAL;
        pMedium->hGlobal = DropFiles(m_paths);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring> m_paths;
};

// Drags files over the list through its OLE drop target: the cursor it asks for, whether the
// hint showed (and its text), then leaves or drops (the import runs from the message posted).
struct DragSeen {
    DWORD dwEnter = 0, dwDrop = 0;
    bool bHintShown = false, bHintAfter = true;
    std::string strHint;
};
DragSeen DragOver(W& win, const std::vector<std::wstring>& paths, bool bDrop) {
    DragSeen seen;
    IDropTarget* pTarget = win.DropTarget();
    if (!pTarget) return seen;
    FileDrag drag(paths);
    seen.dwEnter = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    (void)pTarget->DragEnter(&drag, MK_LBUTTON, {10, 10}, &seen.dwEnter);
    seen.bHintShown = IsWindowVisible(win.DropHintLabel()) != FALSE;
    seen.strHint = Text(win.DropHintLabel());
    if (bDrop) {
        seen.dwDrop = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        (void)pTarget->Drop(&drag, MK_LBUTTON, {10, 10}, &seen.dwDrop);
    } else {
        (void)pTarget->DragLeave();
    }
    seen.bHintAfter = IsWindowVisible(win.DropHintLabel()) != FALSE;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return seen;
}

bool Has(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

void PrintRows(const char* pWhere, HWND hList) {
    for (const Row& r : Rows(hList)) std::printf("row %s\t%s\t%s\t%s\n", pWhere, r.name.c_str(), r.lba.c_str(), r.size.c_str());
}

// Runs fnInside from the modal loop of a box that fnOpen opens (a thread timer fires there).
std::function<void()> g_fnInside;
void CALLBACK OnTimer(HWND, UINT, UINT_PTR uId, DWORD) {
    KillTimer(nullptr, uId);
    if (g_fnInside) {
        auto fn = std::move(g_fnInside);
        g_fnInside = nullptr;
        fn();
    }
}
void InsideBox(std::function<void()> fnInside, const std::function<void()>& fnOpen) {
    g_fnInside = std::move(fnInside);
    SetTimer(nullptr, 0, 100, &OnTimer);
    fnOpen();
}

// The box on screen owned by hOwner (a message box has no caption of its own to find it by).
HWND OwnedBox(HWND hOwner) {
    struct Find {
        HWND hOwner, hFound;
    } find{hOwner, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM l) {
            auto* p = reinterpret_cast<Find*>(l);
            if (GetWindow(h, GW_OWNER) != p->hOwner || !IsWindowVisible(h)) return TRUE;
            p->hFound = h;
            return FALSE;
        },
        LPARAM(&find));
    return find.hFound;
}

// The key with Ctrl held, through the window's own key handling.
bool CtrlKey(W& win, WPARAM vk) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    MSG msg{win.List(), WM_KEYDOWN, vk, 1, 0, {}};
    const bool bTaken = win.PreTranslate(msg);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    return bTaken;
}

// Where the window goes on a work area: centred, and shrunk to it when larger (1140 x 720 is
// the window at 150 % scale, 196,46 where it used to open on a 1200 x 760 screen).
void CheckCentreInWorkArea() {
    const struct {
        const char* what;
        RECT window, work, placed;
    } cases[] = {
        {"150 % on 1200 x 760", {196, 46, 1336, 766}, {0, 0, 1200, 760}, {30, 20, 1170, 740}},
        {"larger than the work area shrinks to it", {0, 0, 1400, 900}, {0, 0, 1200, 720}, {0, 0, 1200, 720}},
        {"a second monitor with a taskbar on its left", {0, 0, 760, 480}, {1300, 0, 2400, 800}, {1470, 160, 2230, 640}},
    };
    for (const auto& c : cases) {
        const RECT r = ZOLT_CentreInWorkArea(c.window, c.work);
        Check(r.left == c.placed.left && r.top == c.placed.top && r.right == c.placed.right &&
                  r.bottom == c.placed.bottom,
              std::string("window placement: ") + c.what,
              std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
                  std::to_string(r.bottom - r.top));
    }
}

// Started with an image, as "zolt_umd.exe IMAGE" is: the image opens before the window is first
// shown, and the window opens inside the screen.
void CheckStartedWithImage(ScriptedHost& host, const fs::path& image) {
    W win(host, image.parent_path());
    if (!win.Create()) return Check(false, "started with an image: the window is built");
    Check(win.Logic().OpenImage(image, false), "started with an image: the image opens");
    ShowWindow(win.Handle(), SW_SHOW);
    RECT bar{}, rc{};
    GetWindowRect(GetDlgItem(win.Handle(), W::kIdBar), &bar);
    Check(IsWindowVisible(GetDlgItem(win.Handle(), W::kIdBar)) &&
              bar.bottom - bar.top >= CWin32SectorBar::Height(1),
          "started with an image: the sector bar and its legend have their room at once",
          std::to_string(bar.bottom - bar.top) + " pixels high");
    GetWindowRect(win.Handle(), &rc);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(win.Handle(), MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& wa = mi.rcWork;
    const RECT centred = ZOLT_CentreInWorkArea(rc, wa);
    Check(rc.left >= wa.left && rc.top >= wa.top && rc.right <= wa.right && rc.bottom <= wa.bottom &&
              rc.left == centred.left && rc.top == centred.top,
          "the window opens centred inside the work area",
          std::to_string(rc.left) + "," + std::to_string(rc.top) + " " + std::to_string(rc.right - rc.left) + "x" +
              std::to_string(rc.bottom - rc.top) + " on " + std::to_string(wa.right - wa.left) + "x" +
              std::to_string(wa.bottom - wa.top));
    SendMessageW(win.Handle(), WM_CLOSE, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: zolt_win32_view_test WORKDIR\n");
        return 2;
    }
    const fs::path work = argv[1];
    if (const wchar_t* pShots = _wgetenv(L"ZOLT_SHOT_DIR")) g_shots = pShots;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    OleInitialize(nullptr);

    ScriptedHost host;
    CheckCentreInWorkArea();
    CheckStartedWithImage(host, work / L"原版.iso");
    W win(host, work);
    Check(win.Create() != nullptr, "the main window is built");
    if (!win.Handle()) return 1;
    ShowWindow(win.Handle(), SW_SHOW);
    HWND hList = win.List();

    // --- Start: no image.
    Check(Text(win.Handle()) == "ZOLT_UMD v2010.05.18.0", "title at start", Text(win.Handle()));
    Check(!IsWindowEnabled(hList) && !IsWindowEnabled(win.Item(W::kIdExpand)) && IsWindowEnabled(win.Item(W::kIdOpen)),
          "start: list and expand disabled, open enabled");
    Check(ListView_GetBkColor(hList) == GetSysColor(COLOR_BTNFACE), "start: the empty list is greyed");
    wchar_t header[64] = {};
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = header;
    col.cchTextMax = 64;
    ListView_GetColumn(hList, 0, &col);
    Check(std::wstring(header) == L"文件名", "list column 0 is the file name");
    Check(ImageList_GetImageCount(ListView_GetImageList(hList, LVSIL_SMALL)) == 2, "folder and file icons from the shell");

    // --- Opening through the button.
    host.files.push_back(work / L"game.iso");
    Click(win, W::kIdOpen);
    Check(Text(win.Handle()) == "ZOLT_UMD v2010.05.18.0 [写模式] - game.iso", "title after open", Text(win.Handle()));
    Check(IsWindowEnabled(hList) && IsWindowEnabled(win.Item(W::kIdExpand)), "open: list and expand enabled");
    Check(ListView_GetBkColor(hList) == GetSysColor(COLOR_WINDOW), "open: the list's own background again");
    PrintRows("/", hList);
    Check(Text(win.Item(W::kIdStatus)).rfind("文件夹 1 , 文件 1\r\nLBA总数: ", 0) == 0, "status box",
          Text(win.Item(W::kIdStatus)));
    Check(SendMessageW(win.Item(W::kIdGameIcon), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0, "game icon decoded with WIC");
    Check(Text(win.Item(W::kIdGameTitle)) == "测试游戏", "game title", Text(win.Item(W::kIdGameTitle)));

    // --- Browsing.
    Activate(win, "PSP_GAME");
    Check(Text(win.Item(W::kIdPath)) == "/PSP_GAME", "double-click enters a folder", Text(win.Item(W::kIdPath)));
    Check(win.DropHint() == "导入到 /PSP_GAME", "drop hint names the folder", win.DropHint());
    PrintRows("/PSP_GAME", hList);
    Select(hList, {"PARAM.SFO"});
    win.Logic().OnSelectionChanged();
    Shot(win.Handle(), L"win-main-window.png");
    Click(win, W::kIdUp);
    Check(Text(win.Item(W::kIdPath)).empty() && ListView_GetNextItem(hList, -1, LVNI_SELECTED) == RowOf(hList, "PSP_GAME"),
          "UP returns and selects the folder left");
    Activate(win, "PSP_GAME");
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    MSG back{hList, WM_KEYDOWN, VK_BACK, 1, 0, {}};
    Check(win.PreTranslate(back) && Text(win.Item(W::kIdPath)).empty(), "Backspace goes up");

    // --- The context menu in both variants.
    Select(hList, {"PSP_GAME", "UMD_DATA.BIN"});
    Menu(win, host, 0);
    Select(hList, {"UMD_DATA.BIN"});
    Menu(win, host, 0);
    Select(hList, {"PSP_GAME"});
    Menu(win, host, 0);
    const auto states = [&](size_t i) {
        std::string s;
        for (const MenuItem& item : host.menus.at(i).items)
            if (item.nId) s += item.bEnabled ? '1' : '0';
        return s;
    };
    // The last two items import into the folder shown, whatever is selected.
    Check(host.menus.size() == 3 && host.menus[0].strTitle == "多文件" && states(0) == "10011", "menu of several rows");
    Check(host.menus.size() == 3 && host.menus[1].strTitle == "单文件" && states(1) == "11111", "menu of one file");
    Check(host.menus.size() == 3 && states(2) == "10011", "menu of a folder greys the writes");
    Check(host.menus.size() == 3 && host.menus[2].items.back().nId != 0, "the menu ends in an item, not a separator");

    // --- Export of a folder and a file.
    Select(hList, {"PSP_GAME", "UMD_DATA.BIN"});
    host.folders.push_back(work / L"导出");
    Menu(win, host, CZOLT_UMDDlg::kCmdExport);

    // --- Replace and write at an offset, in a sub-folder.
    Activate(win, "PSP_GAME");
    Activate(win, "SYSDIR");
    Select(hList, {"EBOOT.BIN"});
    host.files.push_back(work / L"NEW.BIN");
    host.answers.push_back(EAnswer::Yes);  // the plan
    Menu(win, host, CZOLT_UMDDlg::kCmdReplace);
    Check(Rows(hList).at(size_t(RowOf(hList, "EBOOT.BIN"))).size == "150000", "replace: the list shows the new size");
    Check(ListView_GetNextItem(hList, -1, LVNI_SELECTED) == RowOf(hList, "EBOOT.BIN"), "the selection survives the refresh");
    host.files.push_back(work / L"PIECE.BIN");
    host.numbers.push_back(16);
    Menu(win, host, CZOLT_UMDDlg::kCmdImportToOffset);
    // A patch of these two changes against the original (patches carry files, not new folders).
    host.files.push_back(work / L"原版.iso");
    host.files.push_back(work / L"补丁.zopk");
    host.answers.push_back(EAnswer::Yes);  // the original files' checksums
    host.answers.push_back(EAnswer::No);   // whole files, no deltas
    Click(win, W::kIdCreatePatch);
    Check(host.messages.back() == "成功创建补丁", "create patch", host.messages.back());

    // --- Drops, from a folder with a Chinese name.
    Click(win, W::kIdUp);
    Activate(win, "USRDIR");
    host.answers.push_back(EAnswer::Yes);
    Drop(win, {(work / L"中文" / L"DROP1.BIN").wstring(), (work / L"中文" / L"PACK").wstring()});
    Check(RowOf(hList, "DROP1.BIN") >= 0 && RowOf(hList, "PACK") >= 0, "drop: the files and folder are listed");
    const size_t nBefore = host.messages.size();
    Drop(win, {(work / L"中文" / L"坏名字.BIN").wstring()});
    Check(host.messages.size() == nBefore + 1 && Has(host.messages, "坏名字.BIN\r\n文件名只能用"),
          "drop: a Chinese file name is refused with its name");
    // Dragged through OLE: the hint and a copy cursor while over the list, gone when it leaves.
    Check(win.DropTarget() != nullptr, "the list has an OLE drop target");
    DragSeen seen = DragOver(win, {(work / L"中文" / L"DRAG2.BIN").wstring()}, false);
    Check(seen.dwEnter == DROPEFFECT_COPY && seen.bHintShown && seen.strHint == "导入到 /PSP_GAME/USRDIR",
          "drag: copy cursor and the hint over the list", seen.strHint);
    Check(!seen.bHintAfter && RowOf(hList, "DRAG2.BIN") < 0, "drag left: hint gone, nothing imported");
    host.answers.push_back(EAnswer::Yes);
    seen = DragOver(win, {(work / L"中文" / L"DRAG2.BIN").wstring()}, true);
    Check(seen.dwDrop == DROPEFFECT_COPY && !seen.bHintAfter && RowOf(hList, "DRAG2.BIN") >= 0, "drag dropped: imported");

    // --- Ctrl+I imports a picked file, as a drop would (the plan asked first).
    {
        std::ofstream(work / L"KEYED.BIN", std::ios::binary) << std::string(3000, 'k');
        host.files.push_back(work / L"KEYED.BIN");
        host.answers.push_back(EAnswer::Yes);
        Check(CtrlKey(win, 'I') && RowOf(hList, "KEYED.BIN") >= 0, "Ctrl+I imports a picked file");
    }

    // --- Expand, then Ctrl+Z undoes it.
    host.numbers.push_back(100);
    Click(win, W::kIdExpand);
    Check(host.messages.back() == "扩容成功", "expand", host.messages.back());
    host.answers.push_back(EAnswer::Yes);
    Check(CtrlKey(win, 'Z') && host.messages.back() == "撤销成功", "Ctrl+Z undoes the expansion", host.messages.back());

    // --- The patch made above, applied to the raw copy.
    host.files.push_back(work / L"raw.bin");
    Click(win, W::kIdOpen);
    Check(Text(win.Handle()) == "ZOLT_UMD v2010.05.18.0 [写模式] - raw.bin", "raw image opens writable");
    host.files.push_back(work / L"补丁.zopk");
    host.answers.push_back(EAnswer::Yes);
    Click(win, W::kIdApplyPatch);
    Check(host.messages.back() == "打补丁成功", "apply patch to the raw image", host.messages.back());
    PrintRows("raw /", hList);

    // --- A read-only image (another program reads it and lets nobody write): the title says
    // so, the writes are greyed and refused.
    HANDLE hReader = CreateFileW((work / L"只读.iso").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    host.files.push_back(work / L"只读.iso");
    Click(win, W::kIdOpen);
    if (hReader != INVALID_HANDLE_VALUE) CloseHandle(hReader);
    Check(Text(win.Handle()) == "ZOLT_UMD v2010.05.18.0 [只读模式] - 只读.iso", "read-only title", Text(win.Handle()));
    Check(!IsWindowEnabled(win.Item(W::kIdExpand)) && IsWindowEnabled(win.Item(W::kIdCreatePatch)),
          "read-only: expand disabled, create patch enabled");
    Select(hList, {"UMD_DATA.BIN"});
    Menu(win, host, CZOLT_UMDDlg::kCmdReplace);
    Check(states(host.menus.size() - 1) == "10000", "read-only: one-file writes greyed");
    Check(!win.AcceptsDrops() && win.DropHint() == "只读模式,不能导入", "read-only: drops refused");
    const size_t nShown = host.messages.size();
    seen = DragOver(win, {(work / L"中文" / L"DRAG2.BIN").wstring()}, true);
    Check(seen.dwEnter == DROPEFFECT_NONE && seen.bHintShown && seen.strHint == "只读模式,不能导入",
          "read-only: the refusal shows while dragging", seen.strHint);
    Check(seen.dwDrop == DROPEFFECT_NONE && host.messages.size() == nShown && RowOf(hList, "DRAG2.BIN") < 0,
          "read-only: a drop does nothing");

    // --- The real number box: the two fields follow each other, are named by what is asked,
    // show the maximum, and say so when a typed value is lowered to it.
    std::string strDec, strHex, strLabels, strLimitBefore, strLimitAfter;
    const std::optional<uint32_t> value = [&] {
        std::optional<uint32_t> v;
        InsideBox(
            [&] {
                HWND hBox = FindWindowW(L"#32770", L"扩容ISO");
                strLabels = Text(GetDlgItem(hBox, 1013)) + "|" + Text(GetDlgItem(hBox, 1014));
                strLimitBefore = Text(GetDlgItem(hBox, 1012));
                SetDlgItemTextW(hBox, 1004, L"1f");
                strDec = Text(GetDlgItem(hBox, 1003));
                Shot(hBox, L"win-input-box.png");
                SetDlgItemTextW(hBox, 1003, L"250000");
                strHex = Text(GetDlgItem(hBox, 1004));
                strLimitAfter = Text(GetDlgItem(hBox, 1012));
                PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            },
            [&] {
                v = ZOLT_RunInputBox(win.Handle(), "扩容ISO", "输入要扩容LBA数", 0, 10000, ENumberKind::SectorCount);
            });
        return v;
    }();
    Check(strDec == "31", "number box: 1f shows 31", strDec);
    Check(strLabels == "十进制扇区数|十六进制扇区数", "number box: the fields name a sector count", strLabels);
    Check(strLimitBefore == "最大 10000 (0x2710)", "number box: the maximum is shown", strLimitBefore);
    Check(strHex == "2710" && value == 10000u, "number box: above the maximum gives the maximum", strHex);
    Check(strLimitAfter == "超过最大值 10000 (0x2710),已改为最大值", "number box: and says so", strLimitAfter);

    // --- The real about box: labelled links, a click opens its address, Enter closes it.
    std::vector<std::wstring> opened;
    std::string strLinks, strCaption;
    InsideBox(
        [&] {
            HWND hBox = FindWindowW(L"#32770", L"关于本软件");
            strCaption = hBox ? Text(hBox) : "";
            HWND hLink = GetDlgItem(hBox, 1001);
            strLinks = Text(hLink);
            Shot(hBox, L"win-about-box.png");
            NMLINK link{};
            link.hdr.hwndFrom = hLink;
            link.hdr.idFrom = 1001;
            link.hdr.code = NM_CLICK;
            link.item.mask = LIF_ITEMINDEX | LIF_URL;
            link.item.iLink = 0;
            SendMessageW(hLink, LM_GETITEM, 0, LPARAM(&link.item));
            SendMessageW(hBox, WM_NOTIFY, 1001, LPARAM(&link));
            PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        },
        [&] {
            CWin32DialogHost real([&](const std::wstring& url) { opened.push_back(url); });
            real.SetOwner(win.Handle());
            win.Logic().OnAbout();  // the scripted host only records it
            real.ShowAbout(host.abouts.back());
        });
    Check(strCaption == "关于本软件", "about box caption", strCaption);
    Check(strLinks.find(">README.md</a>") != std::string::npos, "about links are labelled", strLinks);
    Check(opened.size() == 1 && opened[0].rfind(L"file:///", 0) == 0, "about link click opens the document",
          opened.empty() ? "" : ZOLT_WideToText(opened[0]));

    // --- A real message box captioned with a long path, as the patch commands' results are: the
    // box is wide enough for the whole caption, so the patch's name shows.
    {
        const fs::path patch = work / L"汉化补丁" / L"PSP_GAME_ULJM05047_汉化第二版_测试" / L"补丁.zopk";
        std::wstring caption;
        int nSpare = 0;
        InsideBox(
            [&] {
                HWND hBox = OwnedBox(win.Handle());
                caption = hBox ? ZOLT_TextToWide(Text(hBox)) : L"";
                RECT r{};
                GetWindowRect(hBox, &r);
                const int nCaptionRoom = int(r.right - r.left) - 2 * GetSystemMetrics(SM_CXFIXEDFRAME) -
                                         GetSystemMetrics(SM_CXSIZE);
                nSpare = nCaptionRoom - ZOLT_CaptionTextWidth(hBox, caption);
                PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            },
            [&] {
                CWin32DialogHost real;
                real.SetOwner(win.Handle());
                real.Message("成功创建补丁", ZOLT_WideToText(patch.wstring()));
            });
        Check(caption == patch.wstring(), "message box: the path whole in its caption", ZOLT_WideToText(caption));
        Check(nSpare >= 0, "message box: wide enough for its caption",
              std::to_string(-nSpare) + " pixels short");
    }

    // --- Closing the window closes the image.
    SendMessageW(win.Handle(), WM_CLOSE, 0, 0);
    Check(win.Handle() == nullptr, "the close box ends the window");
    HANDLE h = CreateFileW((work / L"game.iso").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(h != INVALID_HANDLE_VALUE, "the image file was released");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    std::printf("%d failed\n", g_nFailed);
    return g_nFailed ? 1 : 0;
}
