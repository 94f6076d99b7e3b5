#pragma once
// The main window's logic: browse the open image's folders, import files dropped on the list,
// and run the file commands (context menu) and image commands (buttons). It decides everything
// the window does and says; a view (Qt, Win32, or a test's) shows it and reports the user's
// actions, and every question and message goes through the host. No toolkit type appears here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "tool/UmdTool.h"
#include "ui/logic/DialogHost.h"
#include "ui/logic/Pickers.h"
#include "ui/logic/WindowView.h"

class CZOLT_UMDDlg {
public:
    // Context menu command ids.
    enum : int {
        kCmdExport = 32779,
        kCmdReplaceMulti = 32772,  // greyed, no handler
        kCmdOffsetMulti = 32775,   // greyed, no handler
        kCmdReplace = 32774,
        kCmdImportToOffset = 32776,
        kCmdImportFile = 32780,    // also Ctrl+I
        kCmdImportFolder = 32781,  // also Ctrl+Shift+I
    };

    // programDir: where the about box looks for the shipped documents.
    CZOLT_UMDDlg(IDialogHost& host, IWindowView& view, std::filesystem::path programDir = {});
    ~CZOLT_UMDDlg();
    CZOLT_UMDDlg(const CZOLT_UMDDlg&) = delete;
    CZOLT_UMDDlg& operator=(const CZOLT_UMDDlg&) = delete;

    // Shows the start state through the view; called once the view's controls exist.
    void Init();

    [[nodiscard]] bool OpenImage(const std::filesystem::path& path, bool bCanWrite);
    void CloseImage();
    void RefreshList();
    void RefreshSpace();
    // The game beside the list and the bar of sectors under it, read again from the image
    // (hidden without one).
    void RefreshImageViews();
    void ShowNoImage();
    void ShowReadOnly();
    void ShowWritable();

    // What the user did, reported by the view.
    void OnOpen();
    void OnUp();
    // A row was double-clicked (or Enter pressed on it).
    void OnItemActivated(size_t nRow);
    void OnDropFiles(const std::vector<std::filesystem::path>& paths);
    // The context menu was asked for at pos (screen); nothing without a selected row.
    void OnContextMenu(ScreenPos pos);
    void OnSelectionChanged();
    void OnCommand(int nId);
    void OnExport();
    void OnReplace();
    void OnImportToOffset();
    // Import into the folder shown, of a file or a folder picked: the same planned, cancellable
    // import as a drop.
    void OnImportFile();
    void OnImportFolder();
    void OnExpand();
    void OnApplyPatch();
    // What the program was started with: an image opens; a patch asks for its image, then
    // applies to it as OnApplyPatch does.
    void OpenStartFile(const std::filesystem::path& path);
    static bool IsPatchFile(const std::filesystem::path& path);
    void ApplyPatchFile(const std::filesystem::path& patchPath);
    void ApplyImagePatch(CZOLT_xFile& patch, const std::filesystem::path& patchPath);
    void OnCreatePatch();
    // Ctrl+Z: undoes the last finished change of the image, after a question.
    void OnUndo();
    void OnAbout();
    // Backspace and Alt+Up: up, when an image is open.
    void OnUpKey();
    // The window is closing: the image is closed with it.
    void OnClose();

    // The two pop-up menus as they stand for the present selection (greyed items say why).
    MenuModel ContextMenu(size_t nSelected) const;

    const std::string& IsoDir() const { return m_strIsoDir; }
    CUmdTool& Tool() { return m_tool; }
    const CUmdTool& Tool() const { return m_tool; }
    uint32_t LastOffset() const { return m_nLastOffset; }
    const std::string& ExportDir() const { return m_strExportDir; }
    const std::vector<ListRow>& Rows() const { return m_rows; }
    const std::filesystem::path& ImagePath() const { return m_imagePath; }
    bool IsOpen() const { return m_tool.IsImageOpen(); }
    bool IsWritable() const { return m_tool.IsImageOpen() && m_tool.IsWritable(); }

private:
    // A folder picked, starting in the last one picked; false when cancelled.
    [[nodiscard]] bool PickDir(const char* pTitle, std::filesystem::path& dir);
    void SetImageControls(bool bOpen, bool bWritable, const char* pModeSuffix);
    // What a drag over the list shows: the folder shown, or why nothing can be dropped.
    void UpdateDropTarget();
    // A picker kept for the window's life; all of them start in the folder used last.
    template <class Picker, class... Args>
    Picker& KeptPicker(std::unique_ptr<Picker>& pPicker, Args&&... args);
    void Message(const std::string& strText, const std::string& strCaption = {});
    std::vector<size_t> SelectedRows() const;
    std::string JoinIsoDir(const std::string& strName) const;
    // The first selected row's name when the image is writable ("没有写权限" otherwise).
    std::optional<std::string> WritableSelection();
    // Runs one write under the busy indicator (with Cancel: a stopped write is rolled back
    // whole), then shows a failure and refreshes the figures.
    // strDone: the line the status box shows after it succeeded.
    void RunFileWrite(const char* pBusyText, const std::function<bool()>& fnWrite, const std::string& strDone);
    // Runs fnWrite as a dry run and asks with its plan whether to write. A write that would
    // fail is not asked about: its reason is shown after strFailHead and the answer is no.
    bool ConfirmPlan(const std::function<bool()>& fnWrite, const std::string& strFailHead = {});
    // Images first; raw CD images usually end in .bin or .img.
    static constexpr const char* kImageFilter = ZT_NOOP("*.ISO|*.iso|*.bin|*.bin|*.img|*.img|*.cso|*.cso|*.zso|*.zso|*.dax|*.dax|所有文件|*.*||");
    static constexpr const char* kAnyFileFilter = ZT_NOOP("所有文件|*.*||");
    static constexpr const char* kDeltaQuestion =
        ZT_NOOP("改动的文件只记录与原版的差异吗?\r\n"
                "补丁会小很多,也能打在文件相同但布局不同的ISO上;需要本版本或更新的程序来打这个补丁");
    static constexpr const char* kPatchFilter =
        ZT_NOOP("补丁|*.zopk;*.xdelta;*.vcdiff;*.xd;*.delta;*.bps;*.ups;*.ips;*.ppf|所有文件|*.*||");
    static constexpr const char* kStoppedStatus = ZT_NOOP("已取消,ISO未改变");
    static constexpr const char* kUndoneStatus = ZT_NOOP("已撤销上一次操作,ISO已恢复到该操作之前的状态");
    void UpdateSpaceFigures();
    // The bar highlights the selected rows' extents.
    void UpdateBarHighlight();

    IDialogHost& m_host;
    IWindowView& m_view;
    std::filesystem::path m_programDir;
    CUmdTool m_tool;
    uint32_t m_nLastOffset = 0;
    std::string m_strIsoDir;
    uint32_t m_nMaxFreeBlock = 0;
    uint32_t m_nFreeLbaCount = 0;
    uint32_t m_nFreeBlockCount = 0;
    std::string m_strExportDir;  // ends with the separator once set
    std::filesystem::path m_imagePath;
    std::vector<ListRow> m_rows;   // what the list shows
    std::string m_strListedDir;    // the folder the rows show
    std::string m_strSelectAfter;  // row to select after the next refresh (the folder left by UP)
    std::string m_strDone;         // what the last command did, under the figures until the folder changes
    std::filesystem::path m_lastPickDir;  // folder of the last file or folder picked

    // Pickers live as long as the window, so each offers its last choice again.
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickIso;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickReplace;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickOffset;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickImport;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickPatch;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickOriginal;
    std::unique_ptr<CZOLTFileDialog_Save> m_pPickSavePatch;
};

template <class Picker, class... Args>
Picker& CZOLT_UMDDlg::KeptPicker(std::unique_ptr<Picker>& pPicker, Args&&... args) {
    if (!pPicker) {
        pPicker = std::make_unique<Picker>(std::forward<Args>(args)...);
        pPicker->m_pSharedDir = &m_lastPickDir;
    }
    return *pPicker;
}
