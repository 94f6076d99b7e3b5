#pragma once
// The Qt view of the main window: the controls, laid out as the window has always looked, that
// show what the window logic (CZOLT_UMDDlg) decides and report what the user does to it.
#include <memory>

#include <QDialog>
#include <QIcon>

#include "ui/logic/UmdDlg.h"
#include "ui/logic/WindowView.h"

class CFileList;
class CGamePanel;
class CSectorBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidgetItem;

class CQtUmdWindow : public QDialog, public IWindowView {
    Q_OBJECT
public:
    explicit CQtUmdWindow(IDialogHost& host, QWidget* pParent = nullptr);
    ~CQtUmdWindow() override;

    CZOLT_UMDDlg& Logic() { return *m_pLogic; }
    CUmdTool& Tool() { return m_pLogic->Tool(); }
    const std::string& IsoDir() const { return m_pLogic->IsoDir(); }
    CFileList* List() const { return m_pList; }
    CGamePanel* GamePanel() const { return m_pGame; }
    CSectorBar* SectorBar() const { return m_pBar; }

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

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

public slots:
    // Closing the window closes the image.
    void done(int nResult) override;

private:
    void BuildControls();
    QPushButton* ButtonOf(EControl control) const;
    void OnContextMenu(const QPoint& pos);

    std::unique_ptr<CZOLT_UMDDlg> m_pLogic;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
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
