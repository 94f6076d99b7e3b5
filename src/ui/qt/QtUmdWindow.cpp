#include "ui/qt/QtUmdWindow.h"

#include <cmath>

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "ui/logic/GamePanelData.h"
#include "ui/qt/AppIcon.h"
#include "ui/qt/FileList.h"
#include "ui/qt/GamePanel.h"
#include "ui/qt/QtText.h"
#include "ui/qt/SectorBar.h"

namespace {

// A row's entry name, byte for byte: the text column cannot carry bytes that are not UTF-8.
constexpr int kNameRole = Qt::UserRole + 1;

// The status box's height for these lines (never fewer than four: the figures and the last
// command's result), each line as tall as it is laid out: a Chinese line drawn in a fallback
// font is taller than the box font's own line spacing, and the last line was cut by that much.
int StatusBoxHeight(const QPlainTextEdit& box, const QString& strText) {
    const QStringList lines = strText.split(QLatin1Char('\n'));
    int nHeight = 0;
    for (const QString& strLine : lines) {
        QTextLayout layout(strLine.isEmpty() ? QStringLiteral(" ") : strLine, box.font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);  // one line each, as the box is wide enough for the figures
        line.setLeadingIncluded(true);
        layout.endLayout();
        nHeight += std::max(box.fontMetrics().lineSpacing(), int(std::ceil(line.height())));
    }
    const int nOneLine = box.fontMetrics().lineSpacing();
    if (lines.size() < 4) nHeight += int(4 - lines.size()) * nOneLine;
    // One pixel more: the box counts a line as shown only when it ends inside the margin.
    return nHeight + 2 * int(std::ceil(box.document()->documentMargin())) + 2 * box.frameWidth() + 1;
}

QPushButton* MakeButton(const char* pText, const char* pName) {
    auto* pButton = new QPushButton(QString::fromUtf8(pText));
    pButton->setObjectName(QString::fromLatin1(pName));
    // Enter must not press a button: only the close box ends the window.
    pButton->setAutoDefault(false);
    pButton->setDefault(false);
    return pButton;
}

}  // namespace

CQtUmdWindow::CQtUmdWindow(IDialogHost& host, QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("mainDialog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ZOLT_AppIcon());
    BuildControls();
    const QString strProgramDir = QCoreApplication::applicationDirPath();
    m_pLogic = std::make_unique<CZOLT_UMDDlg>(host, *this, ZOLT_PathFromText(strProgramDir.toStdString()));
    m_pLogic->Init();
}

CQtUmdWindow::~CQtUmdWindow() = default;

void CQtUmdWindow::BuildControls() {
    m_pOpen = MakeButton(ZT("打开ISO"), "openButton");
    m_pApplyPatch = MakeButton(ZT("应用补丁"), "applyPatchButton");
    m_pCreatePatch = MakeButton(ZT("创建补丁"), "createPatchButton");
    m_pExpand = MakeButton(ZT("扩容ISO"), "expandButton");
    m_pAbout = MakeButton(ZT("关于本软件"), "aboutButton");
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
    // Read-only text hides its caret; a keyboard-selectable one shows it, so Tab visibly
    // lands here and the figures can be selected and copied without the mouse.
    m_pLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pLog->setFixedHeight(StatusBoxHeight(*m_pLog, QString()));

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

    connect(m_pOpen, &QPushButton::clicked, this, [this] { m_pLogic->OnOpen(); });
    connect(m_pApplyPatch, &QPushButton::clicked, this, [this] { m_pLogic->OnApplyPatch(); });
    connect(m_pCreatePatch, &QPushButton::clicked, this, [this] { m_pLogic->OnCreatePatch(); });
    connect(m_pExpand, &QPushButton::clicked, this, [this] { m_pLogic->OnExpand(); });
    connect(m_pAbout, &QPushButton::clicked, this, [this] { m_pLogic->OnAbout(); });
    connect(m_pUp, &QPushButton::clicked, this, [this] { m_pLogic->OnUp(); });
    connect(m_pList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* pItem) {
        const int nRow = pItem ? m_pList->indexOfTopLevelItem(pItem) : -1;
        if (nRow >= 0) m_pLogic->OnItemActivated(size_t(nRow));
    });
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_pLogic) m_pLogic->OnSelectionChanged();
    });
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CQtUmdWindow::OnContextMenu);
    connect(m_pList, &CFileList::menuRequested, this, &CQtUmdWindow::OnContextMenu);
    // Backspace and Alt+Up go up wherever the focus is in the window (a button takes arrow keys
    // for itself, so a key handler of the list or the window alone would miss them).
    auto* pUpKeys = new QAction(this);
    pUpKeys->setObjectName(QStringLiteral("upAction"));
    pUpKeys->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
    pUpKeys->setShortcutContext(Qt::WindowShortcut);
    addAction(pUpKeys);
    connect(pUpKeys, &QAction::triggered, this, [this] { m_pLogic->OnUpKey(); });
    auto* pUndoKey = new QAction(this);
    pUndoKey->setObjectName(QStringLiteral("undoAction"));
    pUndoKey->setShortcut(QKeySequence::Undo);
    pUndoKey->setShortcutContext(Qt::WindowShortcut);
    addAction(pUndoKey);
    connect(pUndoKey, &QAction::triggered, this, [this] { m_pLogic->OnUndo(); });
    // Import from the keyboard: Ctrl+I a file, Ctrl+Shift+I a folder (the context menu has both).
    auto* pImportFile = new QAction(this);
    pImportFile->setObjectName(QStringLiteral("importFileAction"));
    pImportFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    pImportFile->setShortcutContext(Qt::WindowShortcut);
    addAction(pImportFile);
    connect(pImportFile, &QAction::triggered, this, [this] { m_pLogic->OnImportFile(); });
    auto* pImportFolder = new QAction(this);
    pImportFolder->setObjectName(QStringLiteral("importFolderAction"));
    pImportFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    pImportFolder->setShortcutContext(Qt::WindowShortcut);
    addAction(pImportFolder);
    connect(pImportFolder, &QAction::triggered, this, [this] { m_pLogic->OnImportFolder(); });
    m_pList->SetDropHandler([this](const std::vector<std::filesystem::path>& paths) { m_pLogic->OnDropFiles(paths); });
}

void CQtUmdWindow::OnContextMenu(const QPoint& pos) {
    const QPoint global = m_pList->viewport()->mapToGlobal(pos);
    m_pLogic->OnContextMenu({global.x(), global.y()});
}

QPushButton* CQtUmdWindow::ButtonOf(EControl control) const {
    switch (control) {
    case EControl::Open: return m_pOpen;
    case EControl::ApplyPatch: return m_pApplyPatch;
    case EControl::CreatePatch: return m_pCreatePatch;
    case EControl::Expand: return m_pExpand;
    case EControl::About: return m_pAbout;
    case EControl::Up: return m_pUp;
    case EControl::List: return nullptr;
    }
    return nullptr;
}

void CQtUmdWindow::SetTitle(const std::string& strTitle) { setWindowTitle(QString::fromStdString(strTitle)); }

void CQtUmdWindow::EnableControl(EControl control, bool bEnabled) {
    if (control == EControl::List)
        m_pList->setEnabled(bEnabled);
    else if (QPushButton* pButton = ButtonOf(control))
        pButton->setEnabled(bEnabled);
}

void CQtUmdWindow::SetPathText(const std::string& strText, const std::string& strToolTip) {
    m_pPath->setText(QString::fromStdString(strText));
    m_pPath->setToolTip(QString::fromStdString(strToolTip));
}

void CQtUmdWindow::SetStatusText(const std::string& strText) {
    const QString strShown = ZOLT_ToDisplay(strText);
    m_pLog->setPlainText(strShown);
    m_pLog->setFixedHeight(StatusBoxHeight(*m_pLog, strShown));
}

void CQtUmdWindow::SetRows(const std::vector<ListRow>& rows, const std::vector<size_t>& selected, int nCurrent) {
    const QSignalBlocker quiet(m_pList);  // the logic asks for the selection it sets, not told of it
    m_pList->clear();
    for (const ListRow& row : rows) {
        auto* pItem = new QTreeWidgetItem(m_pList);
        pItem->setText(0, QString::fromUtf8(row.strName.data(), qsizetype(row.strName.size())));
        pItem->setData(0, kNameRole, QByteArray(row.strName.data(), qsizetype(row.strName.size())));
        pItem->setIcon(0, row.bDir ? m_folderIcon : m_fileIcon);
        pItem->setData(0, Qt::UserRole, row.bDir ? 0 : 1);
        pItem->setText(1, QString::fromStdString(row.strLba));
        pItem->setText(2, QString::fromStdString(row.strSize));
    }
    if (nCurrent >= 0 && nCurrent < m_pList->topLevelItemCount()) {
        QTreeWidgetItem* pRow = m_pList->topLevelItem(nCurrent);
        m_pList->setCurrentItem(pRow, 0, QItemSelectionModel::NoUpdate);
        m_pList->scrollToItem(pRow);
    }
    for (size_t i : selected)
        if (int(i) < m_pList->topLevelItemCount()) m_pList->topLevelItem(int(i))->setSelected(true);
}

std::vector<size_t> CQtUmdWindow::SelectedRows() const {
    std::vector<size_t> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) rows.push_back(size_t(i));
    return rows;
}

int CQtUmdWindow::CurrentRow() const {
    return m_pList->currentItem() ? m_pList->indexOfTopLevelItem(m_pList->currentItem()) : -1;
}

void CQtUmdWindow::SetDropTarget(bool bAccepts, const std::string& strHint) {
    m_pList->SetDropTarget(bAccepts, QString::fromStdString(strHint));
}

void CQtUmdWindow::ShowGame(const GamePanelData* pData) {
    if (!pData) {
        m_pGame->Clear();
        m_pGame->hide();
        return;
    }
    m_pGame->Show(*pData);
    m_pGame->show();
}

void CQtUmdWindow::ShowSectorBar(bool bShown, const ImageLayout* pLayout, const std::string& strWhy) {
    if (pLayout)
        m_pBar->SetLayout(*pLayout);
    else
        m_pBar->Clear(QString::fromStdString(strWhy));
    m_pBar->setVisible(bShown);
}

void CQtUmdWindow::SetSectorHighlight(const std::vector<std::string>& paths) { m_pBar->SetHighlight(paths); }

bool CQtUmdWindow::CanDecodeIcon(const std::vector<unsigned char>& png) {
    return !CGamePanel::Decode(png).isNull();
}

void CQtUmdWindow::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pEvent->accept();  // only a close request ends the window
        return;
    default: QDialog::keyPressEvent(pEvent);
    }
}

void CQtUmdWindow::done(int nResult) {
    m_pLogic->OnClose();
    QDialog::done(nResult);
}
