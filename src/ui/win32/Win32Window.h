#pragma once
// The Win32 view of the main window (dialog 102): the controls built in memory, laid out and
// resized with the window, showing what the window logic (CZOLT_UMDDlg) decides and reporting
// what the user does to it: buttons, the report list with the shell's icons, the context
// menu, files dropped on the list, the keys, the game panel and the bar of sectors.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/logic/UmdDlg.h"
#include "ui/logic/WindowView.h"

class CWin32DropTarget;
class CWin32SectorBar;

// Where a window of rcWindow's size goes on a monitor whose work area is rcWork: centred in it,
// and no larger than it.
RECT ZOLT_CentreInWorkArea(const RECT& rcWindow, const RECT& rcWork);

class CWin32UmdWindow : public IWindowView {
public:
    // Control ids: those of dialog 102, then the game panel and the sector bar.
    enum : int {
        kIdList = 1000,
        kIdOpen = 1001,
        kIdUp = 1002,
        kIdPath = 1003,
        kIdStatus = 1004,
        kIdAbout = 1006,
        kIdExpand = 1010,
        kIdApplyPatch = 1012,
        kIdCreatePatch = 1013,
        kIdGameIcon = 1020,
        kIdGameTitle = 1021,
        kIdGameDiscId = 1022,
        kIdGameProblem = 1023,
        kIdBar = 1030,
        kIdDropHint = 1031,  // a child of the list
        kIdUpKey = 40001,  // Backspace, Alt+Up
        kIdUndoKey = 40002,  // Ctrl+Z
        kIdImportFileKey = 40003,    // Ctrl+I
        kIdImportFolderKey = 40004,  // Ctrl+Shift+I
    };

    explicit CWin32UmdWindow(IDialogHost& host, std::filesystem::path programDir = {});
    ~CWin32UmdWindow() override;
    CWin32UmdWindow(const CWin32UmdWindow&) = delete;
    CWin32UmdWindow& operator=(const CWin32UmdWindow&) = delete;

    // Builds the window (hidden until shown); null when it cannot be built.
    HWND Create(HWND hParent = nullptr);
    // Shows the window and runs its messages until it is closed.
    int Run();
    // Runs one message through the window's keys and dialog navigation; true when it took it.
    bool PreTranslate(MSG& msg);

    HWND Handle() const { return m_hWnd; }
    HWND List() const { return Item(kIdList); }
    HWND Item(int nId) const { return GetDlgItem(m_hWnd, nId); }
    CZOLT_UMDDlg& Logic() { return *m_pLogic; }
    const CWin32SectorBar& Bar() const { return *m_pBar; }

    // IWindowView
    void SetTitle(const std::string& strTitle) override;
    void EnableControl(EControl control, bool bEnabled) override;
    void SetPathText(const std::string& strText, const std::string& strToolTip) override;
    void SetStatusText(const std::string& strText) override;
    void SetRows(const std::vector<ListRow>& rows, const std::vector<size_t>& selected, int nCurrent) override;
    std::vector<size_t> SelectedRows() const override;
    int CurrentRow() const override;
    void SetDropTarget(bool bAccepts, const std::string& strHint) override;
    void ShowGame(const GamePanelData* pData) override;
    void ShowSectorBar(bool bShown, const ImageLayout* pLayout, const std::string& strWhy) override;
    void SetSectorHighlight(const std::vector<std::string>& paths) override;
    bool CanDecodeIcon(const std::vector<unsigned char>& png) override;

    // The hint shown while files are dragged over the list.
    const std::string& DropHint() const { return m_strDropHint; }
    bool AcceptsDrops() const { return m_bAcceptsDrops; }
    // The list's OLE drop target (null when OLE could not register it: WM_DROPFILES then).
    IDropTarget* DropTarget() const;
    HWND DropHintLabel() const { return GetDlgItem(List(), kIdDropHint); }

private:
    static INT_PTR CALLBACK DlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ListProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR uId, DWORD_PTR pThis);
    INT_PTR OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void OnCommand(int nId);
    INT_PTR OnNotify(const NMHDR& hdr);
    void OnDropFiles(HDROP hDrop);
    void CreateDropTarget();
    void ShowDropHint(bool bShow);
    static constexpr UINT kMsgDropped = WM_APP + 1;  // files dropped through OLE, imported next
    void OnContextMenu(HWND hFrom, int x, int y);
    void Layout();
    // Centres the window in its monitor's work area after it was sized, shrunk to it when larger.
    void PlaceOnScreen();
    // The height of a control's text wrapped at nWidth in its own font.
    int TextHeight(int nId, int nWidth) const;
    void SetFonts();
    int Px(int n) const { return MulDiv(n, int(m_nDpi), 96); }

    std::unique_ptr<CZOLT_UMDDlg> m_pLogic;
    IDialogHost& m_host;
    std::filesystem::path m_programDir;
    HWND m_hWnd = nullptr;
    HACCEL m_hAccel = nullptr;
    HIMAGELIST m_hImages = nullptr;
    HFONT m_hBold = nullptr;
    HBITMAP m_hGameBitmap = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HWND m_hTip = nullptr;  // the path line's tooltip
    std::unique_ptr<CWin32SectorBar> m_pBar;
    UINT m_nDpi = 96;
    bool m_bFilling = false;  // rows being replaced: their selection changes are the logic's own
    bool m_bGameShown = false;
    bool m_bBarShown = false;  // as the logic last said: the window may not be visible yet
    bool m_bAcceptsDrops = false;
    bool m_bDone = false;
    std::string m_strDropHint;
    CWin32DropTarget* m_pDropTarget = nullptr;  // registered on the list while it exists
    std::vector<std::filesystem::path> m_dropped;
    std::wstring m_strPathTip;
    std::wstring m_strProblemTip;
};
