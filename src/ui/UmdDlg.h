#pragma once
// The main window: browse the open image's folders, drop files on the list to import them,
// and run the file commands (context menu) and image commands (buttons). Every question and
// message goes through the host, so the window can be driven by tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDialog>
#include <QSet>
#include <QIcon>

#include "tool/UmdTool.h"
#include "ui/DialogHost.h"
#include "ui/Pickers.h"

class CFileList;
class CGamePanel;
class CSectorBar;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidgetItem;

class CZOLT_UMDDlg : public QDialog {
    Q_OBJECT
public:
    // Context menu command ids.
    enum : int {
        kCmdExport = 32779,
        kCmdReplaceMulti = 32772,  // greyed, no handler
        kCmdOffsetMulti = 32775,   // greyed, no handler
        kCmdReplace = 32774,
        kCmdImportToOffset = 32776,
    };

    explicit CZOLT_UMDDlg(IDialogHost& host, QWidget* pParent = nullptr);
    ~CZOLT_UMDDlg() override;

    [[nodiscard]] bool OpenImage(const std::filesystem::path& path, bool bCanWrite);
    void CloseImage();
    void RefreshList();
    void RefreshSpace();
    // The game beside the list and the bar of sectors under it, read again from the image
    // (cleared without one).
    void RefreshImageViews();
    void ShowNoImage();
    void ShowReadOnly();
    void ShowWritable();

    // Handlers, also called by tests.
    void OnOpen();
    void OnUp();
    void OnItemActivated(QTreeWidgetItem* pItem);
    void OnDropFiles(const std::vector<std::filesystem::path>& paths);
    void OnContextMenu(const QPoint& pos);
    void OnCommand(int nId);
    void OnExport();
    void OnReplace();
    void OnImportToOffset();
    void OnExpand();
    void OnApplyPatch();
    void OnCreatePatch();
    // Ctrl+Z: undoes the last finished change of the image, after a question.
    void OnUndo();
    void OnAbout();

    const std::string& IsoDir() const { return m_strIsoDir; }
    CUmdTool& Tool() { return m_tool; }
    CFileList* List() const { return m_pList; }
    CGamePanel* GamePanel() const { return m_pGame; }
    CSectorBar* SectorBar() const { return m_pBar; }
    uint32_t LastOffset() const { return m_nLastOffset; }
    const std::string& ExportDir() const { return m_strExportDir; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

public slots:
    // Closing the window closes the image.
    void done(int nResult) override;

private:
    void BuildControls();
    void BuildMenus();
    void SetImageControls(bool bOpen, bool bWritable, const char* pModeSuffix);
    // What a drag over the list shows: the folder shown, or why nothing can be dropped.
    void UpdateDropTarget();
    // Greys the one-row commands that could only fail on the selected row.
    void UpdateMenuStates();
    // A picker kept for the window's life; all of them start in the folder used last.
    template <class Picker, class... Args>
    Picker& KeptPicker(std::unique_ptr<Picker>& pPicker, Args&&... args);
    void Message(const std::string& strText, const std::string& strCaption = {});
    bool IsOpen() const { return m_tool.IsImageOpen(); }
    bool IsWritable() const { return m_tool.IsImageOpen() && m_tool.IsWritable(); }
    std::vector<QTreeWidgetItem*> SelectedRows() const;
    std::string JoinIsoDir(const std::string& strName) const;
    // A row's entry name, byte for byte.
    static std::string RowName(const QTreeWidgetItem* pItem);
    // The first selected row's name when the image is writable ("没有写权限" otherwise).
    std::optional<std::string> WritableSelection();
    // Runs one write of a file command under the busy indicator, then shows a failure and
    // refreshes the figures.
    void RunFileWrite(const char* pBusyText, const std::function<bool()>& fnWrite);
    // Runs fnWrite as a dry run and asks with its plan whether to write. A write that would
    // fail is not asked about: its reason is shown after strFailHead and the answer is no.
    bool ConfirmPlan(const std::function<bool()>& fnWrite, const std::string& strFailHead = {});
    static constexpr int kNameRole = Qt::UserRole + 1;
    // Images first; raw CD images usually end in .bin or .img.
    static constexpr const char* kImageFilter = "*.ISO|*.iso|*.bin|*.bin|*.img|*.img|所有文件|*.*||";
    static constexpr const char* kAnyFileFilter = "所有文件|*.*||";
    void UpdateSpaceFigures();
    // Selects the rows named, makes current the one named current (names as on disc).
    void Reselect(const QSet<QByteArray>& names, const QByteArray& current);
    // The bar highlights the selected rows' extents.
    void UpdateBarHighlight();

    IDialogHost& m_host;
    CUmdTool m_tool;
    std::unique_ptr<QMenu> m_pMenuMulti;   // "多文件"
    std::unique_ptr<QMenu> m_pMenuSingle;  // "单文件"
    uint32_t m_nLastOffset = 0;
    QIcon m_hIcon;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
    std::string m_strIsoDir;
    uint32_t m_nMaxFreeBlock = 0;
    uint32_t m_nFreeLbaCount = 0;
    uint32_t m_nFreeBlockCount = 0;
    std::string m_strExportDir;  // ends with "/" once set
    std::filesystem::path m_imagePath;
    std::string m_strListedDir;    // the folder the rows show
    std::string m_strSelectAfter;  // row to select after the next refresh (the folder left by UP)
    std::filesystem::path m_lastPickDir;  // folder of the last file or folder picked

    // Pickers live as long as the window, so each offers its last choice again.
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickIso;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickReplace;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickOffset;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickPatch;
    std::unique_ptr<CZOLTFileDialog_Open> m_pPickOriginal;
    std::unique_ptr<CZOLTFileDialog_Save> m_pPickSavePatch;

    QPushButton* m_pOpen = nullptr;
    QPushButton* m_pApplyPatch = nullptr;
    QPushButton* m_pCreatePatch = nullptr;
    QPushButton* m_pExpand = nullptr;
    QPushButton* m_pAbout = nullptr;
    QPushButton* m_pUp = nullptr;
    QLineEdit* m_pPath = nullptr;
    CFileList* m_pList = nullptr;
    CGamePanel* m_pGame = nullptr;
    CSectorBar* m_pBar = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
};

template <class Picker, class... Args>
Picker& CZOLT_UMDDlg::KeptPicker(std::unique_ptr<Picker>& pPicker, Args&&... args) {
    if (!pPicker) {
        pPicker = std::make_unique<Picker>(std::forward<Args>(args)...);
        pPicker->m_pSharedDir = &m_lastPickDir;
    }
    return *pPicker;
}
