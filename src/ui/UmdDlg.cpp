/*
 * Runs the main window over one open disc image: it lists a folder, shows the game data and the
 * sector bar, and passes commands to m_tool. Two members carry the state: m_imagePath names the
 * image and m_strIsoDir the folder listed, empty for the root. Navigation changes m_strIsoDir and
 * calls RefreshList(); a change to the image goes through RefreshSpace(), which renews the
 * free-space figures, the list and the views in that order. OpenImage() closes the old image
 * first. Questions and messages go through m_host.
 */
#include "ui/UmdDlg.h"

#include <algorithm>
#include <cstring>

#include <QAction>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include "tool/ZOLT_GameInfo.h"
#include "tool/ZOLT_ImageLayout.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/FileList.h"
#include "ui/GamePanel.h"
#include "ui/SectorBar.h"
#include "ui/UiTexts.h"
#include "ui/UmdDlgBusy.h"

// The controls must exist before ShowNoImage() sets their state, and RefreshImageViews() then
// hides the game panel and the bar.
CZOLT_UMDDlg::CZOLT_UMDDlg(IDialogHost& host, QWidget* pParent) : QDialog(pParent), m_host(host) {
    setObjectName(QStringLiteral("mainDialog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_hIcon = ZOLT_AppIcon();
    setWindowIcon(m_hIcon);
    BuildControls();
    BuildMenus();
    ShowNoImage();
    RefreshImageViews();
}

CZOLT_UMDDlg::~CZOLT_UMDDlg() = default;

// The button has no parent yet; the layouts in BuildControls() give it one, and with that an owner
// that deletes it.
static QPushButton* MakeButton(const char* pText, const char* pName) {
    auto* pButton = new QPushButton(QString::fromUtf8(pText));
    pButton->setObjectName(QString::fromLatin1(pName));
    // Enter must not press a button: only the close box ends the window.
    pButton->setAutoDefault(false);
    pButton->setDefault(false);
    return pButton;
}

void CZOLT_UMDDlg::BuildControls() {
    m_pOpen = MakeButton("打开ISO", "openButton");
    m_pApplyPatch = MakeButton("应用补丁", "applyPatchButton");
    m_pCreatePatch = MakeButton("创建补丁", "createPatchButton");
    m_pExpand = MakeButton("扩容ISO", "expandButton");
    m_pAbout = MakeButton("关于本软件", "aboutButton");
    m_pUp = MakeButton("UP", "upButton");

    m_pPath = new QLineEdit;
    m_pPath->setObjectName(QStringLiteral("pathEdit"));
    m_pPath->setReadOnly(true);

    m_pList = new CFileList;
    m_pList->setObjectName(QStringLiteral("fileList"));
    m_pGame = new CGamePanel;
    m_pBar = new CSectorBar;

    m_pLog = new QPlainTextEdit;
    m_pLog->setObjectName(QStringLiteral("logEdit"));
    m_pLog->setReadOnly(true);
    m_pLog->setFixedHeight(m_pLog->fontMetrics().lineSpacing() * 4 + 12);

    QFileIconProvider icons;
    m_folderIcon = icons.icon(QFileIconProvider::Folder);
    m_fileIcon = icons.icon(QFileIconProvider::File);
    if (m_folderIcon.isNull()) m_folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    if (m_fileIcon.isNull()) m_fileIcon = style()->standardIcon(QStyle::SP_FileIcon);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_pOpen);
    pTop->addWidget(m_pApplyPatch);
    pTop->addWidget(m_pCreatePatch);
    pTop->addStretch(1);
    pTop->addWidget(m_pExpand);
    pTop->addWidget(m_pAbout);
    auto* pPathRow = new QHBoxLayout;
    pPathRow->setSpacing(0);
    pPathRow->addWidget(m_pUp);
    pPathRow->addWidget(m_pPath, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addLayout(pPathRow);
    auto* pListRow = new QHBoxLayout;
    pListRow->addWidget(m_pList, 1);
    pListRow->addWidget(m_pGame);
    pLayout->addLayout(pListRow, 1);
    pLayout->addWidget(m_pBar);
    pLayout->addWidget(m_pLog);
    resize(760, 480);

    connect(m_pOpen, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnOpen);
    connect(m_pApplyPatch, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnApplyPatch);
    connect(m_pCreatePatch, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnCreatePatch);
    connect(m_pExpand, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnExpand);
    connect(m_pAbout, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnAbout);
    connect(m_pUp, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnUp);
    connect(m_pList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* pItem) { OnItemActivated(pItem); });
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &CZOLT_UMDDlg::UpdateBarHighlight);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CZOLT_UMDDlg::OnContextMenu);
    connect(m_pList, &CFileList::menuRequested, this, &CZOLT_UMDDlg::OnContextMenu);
    // Backspace and Alt+Up go up wherever the focus is in the window (a button takes arrow keys
    // for itself, so a key handler of the list or the window alone would miss them).
    auto* pUpKeys = new QAction(this);
    pUpKeys->setObjectName(QStringLiteral("upAction"));
    pUpKeys->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
    pUpKeys->setShortcutContext(Qt::WindowShortcut);
    addAction(pUpKeys);
    connect(pUpKeys, &QAction::triggered, this, [this] {
        // SetImageControls() greys the UP button but not this action, so the check is made here.
        if (IsOpen()) OnUp();
    });
    auto* pUndoKey = new QAction(this);
    pUndoKey->setObjectName(QStringLiteral("undoAction"));
    pUndoKey->setShortcut(QKeySequence::Undo);
    pUndoKey->setShortcutContext(Qt::WindowShortcut);
    addAction(pUndoKey);
    connect(pUndoKey, &QAction::triggered, this, &CZOLT_UMDDlg::OnUndo);
    m_pList->SetDropHandler([this](const std::vector<std::filesystem::path>& paths) { OnDropFiles(paths); });
}

void CZOLT_UMDDlg::BuildMenus() {
    auto add = [](QMenu& menu, const char* pText, int nId, bool bEnabled) {
        QAction* pAction = menu.addAction(QString::fromUtf8(pText));
        // The id travels in the action's data; OnContextMenu() reads it back and hands it to
        // OnCommand().
        pAction->setData(nId);
        pAction->setEnabled(bEnabled);
    };
    m_pMenuMulti = std::make_unique<QMenu>(QStringLiteral("多文件"));
    m_pMenuMulti->setObjectName(QStringLiteral("menuMulti"));
    add(*m_pMenuMulti, "导出文件", kCmdExport, true);
    add(*m_pMenuMulti, "替换文件", kCmdReplaceMulti, false);
    add(*m_pMenuMulti, "导入文件到偏移", kCmdOffsetMulti, false);
    m_pMenuMulti->addSeparator();
    m_pMenuSingle = std::make_unique<QMenu>(QStringLiteral("单文件"));
    m_pMenuSingle->setObjectName(QStringLiteral("menuSingle"));
    add(*m_pMenuSingle, "导出文件", kCmdExport, true);
    add(*m_pMenuSingle, "替换文件", kCmdReplace, true);
    add(*m_pMenuSingle, "导入文件到偏移", kCmdImportToOffset, true);
    m_pMenuSingle->addSeparator();
    m_pMenuSingle->setToolTipsVisible(true);  // a greyed command says why
}

// Reading needs bOpen and writing needs bWritable. A null pModeSuffix means no image, which keeps
// the image name out of the title even while m_imagePath is still set, as it can be when
// CloseImage() starts.
void CZOLT_UMDDlg::SetImageControls(bool bOpen, bool bWritable, const char* pModeSuffix) {
    m_pList->setEnabled(bOpen);
    m_pUp->setEnabled(bOpen);
    m_pExpand->setEnabled(bWritable);
    m_pApplyPatch->setEnabled(bWritable);
    m_pCreatePatch->setEnabled(bOpen);
    // The open image by name in the title, its full path on the path line.
    std::string strTitle = ZOLT_WindowTitle(pModeSuffix);
    if (pModeSuffix && !m_imagePath.empty()) strTitle += " - " + m_imagePath.filename().string();
    setWindowTitle(QString::fromStdString(strTitle));
    m_pPath->setToolTip(bOpen ? QString::fromStdString(m_imagePath.string()) : QString());
    UpdateDropTarget();
}

void CZOLT_UMDDlg::UpdateDropTarget() {
    if (!IsWritable()) {
        m_pList->SetDropTarget(false, QStringLiteral("只读模式,不能导入"));
        return;
    }
    // The root is kept as an empty string, so it is spelled out for display.
    const std::string strDir = m_strIsoDir.empty() ? "/" : m_strIsoDir;
    m_pList->SetDropTarget(true, QStringLiteral("导入到 ") + QString::fromStdString(strDir));
}

void CZOLT_UMDDlg::ShowNoImage() {
    SetImageControls(false, false, nullptr);
}
void CZOLT_UMDDlg::ShowReadOnly() {
    SetImageControls(true, false, ui_text::kReadOnlyMode);
}
void CZOLT_UMDDlg::ShowWritable() {
    SetImageControls(true, true, ui_text::kWriteMode);
}

void CZOLT_UMDDlg::Message(const std::string& strText, const std::string& strCaption) {
    m_host.Message(this, strText, strCaption);
}

void CZOLT_UMDDlg::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QDialog would turn Escape into reject(), which runs done() and drops the open image.
        pEvent->accept();  // only a close request ends the window
        return;
    default: QDialog::keyPressEvent(pEvent);
    }
}

// accept(), reject() and the close box of the visible window all lead here, so each of them closes
// the image first.
void CZOLT_UMDDlg::done(int nResult) {
    CloseImage();
    QDialog::done(nResult);
}

// RefreshList() prints these stored figures, so after a change to the image they must be renewed
// before it runs.
void CZOLT_UMDDlg::UpdateSpaceFigures() {
    const SpaceStat stat = m_tool.GetSpace();
    m_nMaxFreeBlock = stat.nLargestRun;
    m_nFreeLbaCount = stat.nFree;
    m_nFreeBlockCount = stat.nFreeRuns;
}

void CZOLT_UMDDlg::RefreshList() {
    // Rows selected before stay selected when the same folder is listed again; after UP the
    // folder just left is selected.
    QSet<QByteArray> selected;
    QByteArray current;
    // Names are only compared within one folder: the same name elsewhere is another entry. The
    // rows must be read before clear() deletes them.
    if (m_strListedDir == m_strIsoDir) {
        for (const QTreeWidgetItem* pRow : SelectedRows()) selected.insert(pRow->data(0, kNameRole).toByteArray());
        if (m_pList->currentItem()) current = m_pList->currentItem()->data(0, kNameRole).toByteArray();
    }
    if (!m_strSelectAfter.empty()) {
        selected = {QByteArray::fromStdString(m_strSelectAfter)};
        current = QByteArray::fromStdString(m_strSelectAfter);
        // Used once, or every later refresh would jump back to this row.
        m_strSelectAfter.clear();
    }
    m_pList->clear();
    m_strListedDir = m_strIsoDir;
    std::string strLog;
    ListHandle* pHandle = IsOpen() ? m_tool.OpenList(m_strIsoDir) : nullptr;
    if (pHandle) {
        int nDirs = 0;
        int nFiles = 0;
        ListEntry entry{};
        while (m_tool.NextEntry(pHandle, entry)) {
            auto* pItem = new QTreeWidgetItem(m_pList);
            // The stored length is cut to the buffer, so a wrong one cannot read past it.
            const size_t nLen = std::min<size_t>(entry.m_nNameLen, sizeof entry.m_szName);
            // The shown text also ends at the first zero byte, while the name role keeps the full
            // length.
            pItem->setText(0, QString::fromUtf8(entry.m_szName, qsizetype(strnlen(entry.m_szName, nLen))));
            // The name's bytes as on disc: the text column cannot carry bytes that are not UTF-8.
            pItem->setData(0, kNameRole, QByteArray(entry.m_szName, qsizetype(nLen)));
            if (entry.m_bDir) {
                pItem->setIcon(0, m_folderIcon);
                // 0 marks a folder and 1 a file; OnItemActivated() and UpdateMenuStates() test for
                // it.
                pItem->setData(0, Qt::UserRole, 0);
                ++nDirs;
            } else {
                pItem->setIcon(0, m_fileIcon);
                pItem->setData(0, Qt::UserRole, 1);
                pItem->setText(1, QString::number(entry.m_nLba));
                pItem->setText(2, QString::number(entry.m_nSize));
                ++nFiles;
            }
        }
        // Read before CloseList(), after which the handle is not touched.
        const bool bListError = pHandle->m_bError;
        m_tool.CloseList(pHandle);
        strLog = ZOLT_Format("文件夹 %d , 文件 %d", nDirs, nFiles);
        strLog +=
            ZOLT_Format("\r\nLBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , 最大的空闲LBA block为: %u",
                        m_tool.GetSpace().nTotal, m_nFreeLbaCount, m_nFreeBlockCount, m_nMaxFreeBlock);
        // A listing cut short by a damaged folder must not pass for the whole folder.
        if (bListError) strLog += "\r\n读取目录出错:\r\n" + m_tool.GetImageError();
        m_pPath->setText(QString::fromStdString(m_strIsoDir));
        Reselect(selected, current);
    } else if (!IsOpen()) {
        m_pPath->clear();
    }
    m_pLog->setPlainText(ZOLT_ToDisplay(strLog));
    UpdateDropTarget();
}

void CZOLT_UMDDlg::Reselect(const QSet<QByteArray>& names, const QByteArray& current) {
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pRow = m_pList->topLevelItem(i);
        const QByteArray name = pRow->data(0, kNameRole).toByteArray();
        // A null current means there was no current row; without the test it would equal an empty
        // name.
        if (!current.isNull() && name == current) {
            // NoUpdate moves the current row without changing the selection, which is restored
            // separately below.
            m_pList->setCurrentItem(pRow, 0, QItemSelectionModel::NoUpdate);
            m_pList->scrollToItem(pRow);
        }
        if (names.contains(name)) pRow->setSelected(true);
    }
}

void CZOLT_UMDDlg::RefreshSpace() {
    UpdateSpaceFigures();
    RefreshList();
    RefreshImageViews();
}

void CZOLT_UMDDlg::RefreshImageViews() {
    if (!IsOpen()) {
        m_pGame->Clear();
        m_pGame->hide();
        m_pBar->Clear();
        m_pBar->hide();
        return;
    }
    m_pGame->Show(ZOLT_ReadGameIdentity(m_tool, true));
    m_pGame->show();
    ImageLayout layout;
    std::string strWhy;
    // strWhy may hold several lines; simplified() joins them so the reason fits on the bar's
    // single line.
    if (ZOLT_ReadImageLayout(m_tool, layout, strWhy))
        m_pBar->SetLayout(std::move(layout));
    else
        m_pBar->Clear(QStringLiteral("读取扇区分布失败: ") + ZOLT_ToDisplay(strWhy).simplified());
    m_pBar->show();
    // SetLayout() keeps the old highlight, so the selected rows are sent again.
    UpdateBarHighlight();
}

void CZOLT_UMDDlg::UpdateBarHighlight() {
    std::vector<std::string> paths;
    for (const QTreeWidgetItem* pRow : SelectedRows()) paths.push_back(JoinIsoDir(RowName(pRow)));
    m_pBar->SetHighlight(paths);
}

// OpenImage() runs this even when nothing is open. RefreshList() must come after Close(): it
// leaves the list empty because no image is open by then, and it sets the drop target again, which
// ShowNoImage() had set before the tool was closed.
void CZOLT_UMDDlg::CloseImage() {
    ShowNoImage();
    m_tool.Close();
    m_imagePath.clear();
    m_strIsoDir.clear();
    RefreshList();
    RefreshImageViews();
}

// The old image is gone whether or not the new one opens; a failure leaves the window empty and
// returns false.
bool CZOLT_UMDDlg::OpenImage(const std::filesystem::path& path, bool bCanWrite) {
    CloseImage();
    bool bOk;
    {
        // The inner block ends the busy state before a message box can open.
        CBusyScope busy(m_host, this, m_tool, "正在打开ISO...", false);
        bOk = m_tool.Open(path, bCanWrite, 2);
    }
    if (!bOk) {
        Message(m_tool.GetErrorText());
        return false;
    }
    // Set before ShowWritable() or ShowReadOnly(), which put the name in the title.
    m_imagePath = path;
    m_strIsoDir.clear();
    RefreshSpace();
    // IsWritable() decides, not bCanWrite: that is only what was asked for.
    if (IsWritable())
        ShowWritable();
    else
        ShowReadOnly();
    // An operation cut short last time (a crash, a power cut) was rolled back by the open.
    const std::string strRecovered = m_tool.RecoveryNote();
    if (!strRecovered.empty()) Message(strRecovered);
    return true;
}

void CZOLT_UMDDlg::OnOpen() {
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickIso, kImageFilter);
    if (picker.DoModal(m_host, this) != 1) return;
    (void)OpenImage(picker.GetPathName(), true);
}

// At the root "A" gives "/A"; in "/PSP_GAME" the name "SYSDIR" gives "/PSP_GAME/SYSDIR". No slash
// is added at the end, as OnUp() expects.
std::string CZOLT_UMDDlg::JoinIsoDir(const std::string& strName) const {
    std::string strPath = m_strIsoDir;
    if (strPath.empty() || strPath.back() != '/') strPath += '/';
    return strPath + strName;
}

// Takes the bytes stored by RefreshList(), not the shown text, which may have lost some; a path
// built from the text might not be found on disc.
std::string CZOLT_UMDDlg::RowName(const QTreeWidgetItem* pItem) {
    const QByteArray name = pItem->data(0, kNameRole).toByteArray();
    return std::string(name.constData(), size_t(name.size()));
}

void CZOLT_UMDDlg::OnItemActivated(QTreeWidgetItem* pItem) {
    if (!pItem || pItem->data(0, Qt::UserRole).toInt() != 0) return;
    m_strIsoDir = JoinIsoDir(RowName(pItem));
    RefreshList();
}

// "/PSP_GAME/SYSDIR" becomes "/PSP_GAME" with "SYSDIR" to be selected, and "/PSP_GAME" becomes the
// empty root. At the root there is no slash and the list is just read again.
void CZOLT_UMDDlg::OnUp() {
    const size_t nSlash = m_strIsoDir.rfind('/');
    if (nSlash != std::string::npos) {
        m_strSelectAfter = m_strIsoDir.substr(nSlash + 1);
        m_strIsoDir.resize(nSlash);
    }
    RefreshList();
}

void CZOLT_UMDDlg::OnDropFiles(const std::vector<std::filesystem::path>& paths) {
    if (!IsOpen() || paths.empty()) return;
    if (!IsWritable()) {
        Message("没有写权限");
        return;
    }
    // One lambda serves both ConfirmPlan() and the real import, so both go over the same files in
    // the same order. It stops at the first file that fails.
    const auto fnImport = [&] {
        for (const std::filesystem::path& path : paths)
            if (!m_tool.Import(path, m_strIsoDir)) return false;
        return true;
    };
    if (!ConfirmPlan(fnImport)) return;
    std::string strError;
    {
        CBusyScope busy(m_host, this, m_tool, "正在导入...", false);
        // The error text is taken at once but shown after the block, when the busy state is over.
        if (!fnImport()) strError = m_tool.GetErrorText();
    }
    if (!strError.empty()) Message(strError);
    // Runs after a failure too, since files before the failing one may already be in the image.
    RefreshSpace();
}

// Walks the rows from top to bottom, so the result is in list order. The pointers belong to the
// list and die when RefreshList() clears it.
std::vector<QTreeWidgetItem*> CZOLT_UMDDlg::SelectedRows() const {
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) rows.push_back(m_pList->topLevelItem(i));
    return rows;
}

void CZOLT_UMDDlg::OnContextMenu(const QPoint& pos) {
    const size_t nSelected = SelectedRows().size();
    if (nSelected == 0) return;
    QMenu& menu = nSelected == 1 ? *m_pMenuSingle : *m_pMenuMulti;
    // The image or the selection may have changed since the last menu, so the states are set just
    // before it opens.
    UpdateMenuStates();
    QAction* pChosen = m_host.ExecMenu(menu, m_pList->viewport()->mapToGlobal(pos));
    // Null means the menu was closed without a choice. The enabled test also refuses a greyed
    // action, should a host return one.
    if (pChosen && pChosen->isEnabled()) OnCommand(pChosen->data().toInt());
}

// An empty strWhy means writing is allowed. Read-only is tested first, so it is the reason given
// even for a folder; exporting is left as it is.
void CZOLT_UMDDlg::UpdateMenuStates() {
    const std::vector<QTreeWidgetItem*> rows = SelectedRows();
    const bool bFolder = rows.size() == 1 && rows.front()->data(0, Qt::UserRole).toInt() == 0;
    QString strWhy;
    if (!IsWritable())
        strWhy = QStringLiteral("ISO以只读模式打开,不能写入");
    else if (bFolder)
        strWhy = QStringLiteral("只能写入文件,不能写入文件夹");
    for (QAction* pAction : m_pMenuSingle->actions()) {
        const int nId = pAction->data().toInt();
        if (nId != kCmdReplace && nId != kCmdImportToOffset) continue;
        pAction->setEnabled(strWhy.isEmpty());
        // Set in both cases, so a reason from an earlier menu does not linger.
        pAction->setToolTip(strWhy.isEmpty() ? pAction->text() : strWhy);
    }
}

void CZOLT_UMDDlg::OnCommand(int nId) {
    switch (nId) {
    case kCmdExport: OnExport(); break;
    case kCmdReplace: OnReplace(); break;
    case kCmdImportToOffset: OnImportToOffset(); break;
    default: break;
    }
}

void CZOLT_UMDDlg::OnAbout() {
    // The icon loaded in the constructor for the window is passed on to the box.
    m_host.ShowAbout(this, ZOLT_MakeAboutInfo(m_hIcon));
}
