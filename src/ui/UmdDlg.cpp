#include "ui/UmdDlg.h"

#include <algorithm>
#include <cstring>

#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/FileList.h"
#include "ui/UiTexts.h"
#include "ui/UmdDlgBusy.h"

CZOLT_UMDDlg::CZOLT_UMDDlg(IDialogHost& host, QWidget* pParent) : QDialog(pParent), m_host(host) {
    setObjectName(QStringLiteral("mainDialog"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_hIcon = ZOLT_AppIcon();
    setWindowIcon(m_hIcon);
    BuildControls();
    BuildMenus();
    ShowNoImage();
}

CZOLT_UMDDlg::~CZOLT_UMDDlg() = default;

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
    pLayout->addWidget(m_pList, 1);
    pLayout->addWidget(m_pLog);
    resize(660, 420);

    connect(m_pOpen, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnOpen);
    connect(m_pApplyPatch, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnApplyPatch);
    connect(m_pCreatePatch, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnCreatePatch);
    connect(m_pExpand, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnExpand);
    connect(m_pAbout, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnAbout);
    connect(m_pUp, &QPushButton::clicked, this, &CZOLT_UMDDlg::OnUp);
    connect(m_pList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* pItem) { OnItemActivated(pItem); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CZOLT_UMDDlg::OnContextMenu);
    m_pList->SetDropHandler([this](const std::vector<std::filesystem::path>& paths) { OnDropFiles(paths); });
}

void CZOLT_UMDDlg::BuildMenus() {
    auto add = [](QMenu& menu, const char* pText, int nId, bool bEnabled) {
        QAction* pAction = menu.addAction(QString::fromUtf8(pText));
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
}

void CZOLT_UMDDlg::SetImageControls(bool bOpen, bool bWritable, const char* pModeSuffix) {
    m_pList->setEnabled(bOpen);
    m_pUp->setEnabled(bOpen);
    m_pExpand->setEnabled(bWritable);
    m_pApplyPatch->setEnabled(bWritable);
    m_pCreatePatch->setEnabled(bOpen);
    setWindowTitle(QString::fromStdString(ZOLT_WindowTitle(pModeSuffix)));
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
        pEvent->accept();  // only a close request ends the window
        return;
    default: QDialog::keyPressEvent(pEvent);
    }
}

void CZOLT_UMDDlg::done(int nResult) {
    CloseImage();
    QDialog::done(nResult);
}

void CZOLT_UMDDlg::UpdateSpaceFigures() {
    const SpaceStat stat = m_tool.GetSpace();
    m_nMaxFreeBlock = stat.nLargestRun;
    m_nFreeLbaCount = stat.nFree;
    m_nFreeBlockCount = stat.nFreeRuns;
}

void CZOLT_UMDDlg::RefreshList() {
    m_pList->clear();
    std::string strLog;
    ListHandle* pHandle = IsOpen() ? m_tool.OpenList(m_strIsoDir) : nullptr;
    if (pHandle) {
        int nDirs = 0;
        int nFiles = 0;
        ListEntry entry{};
        while (m_tool.NextEntry(pHandle, entry)) {
            auto* pItem = new QTreeWidgetItem(m_pList);
            const size_t nLen = std::min<size_t>(entry.m_nNameLen, sizeof entry.m_szName);
            pItem->setText(0, QString::fromUtf8(entry.m_szName, qsizetype(strnlen(entry.m_szName, nLen))));
            // The name's bytes as on disc: the text column cannot carry bytes that are not UTF-8.
            pItem->setData(0, kNameRole, QByteArray(entry.m_szName, qsizetype(nLen)));
            if (entry.m_bDir) {
                pItem->setIcon(0, m_folderIcon);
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
        const bool bListError = pHandle->m_bError;
        m_tool.CloseList(pHandle);
        strLog = ZOLT_Format("文件夹 %d , 文件 %d", nDirs, nFiles);
        strLog +=
            ZOLT_Format("\r\nLBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , 最大的空闲LBA block为: %u",
                        m_tool.GetSpace().nTotal, m_nFreeLbaCount, m_nFreeBlockCount, m_nMaxFreeBlock);
        // A listing cut short by a damaged folder must not pass for the whole folder.
        if (bListError) strLog += "\r\n读取目录出错:\r\n" + m_tool.GetImageError();
        m_pPath->setText(QString::fromStdString(m_strIsoDir));
    } else if (!IsOpen()) {
        m_pPath->clear();
    }
    m_pLog->setPlainText(ZOLT_ToDisplay(strLog));
}

void CZOLT_UMDDlg::RefreshSpace() {
    UpdateSpaceFigures();
    RefreshList();
}

void CZOLT_UMDDlg::CloseImage() {
    ShowNoImage();
    m_tool.Close();
    m_imagePath.clear();
    m_strIsoDir.clear();
    RefreshList();
}

bool CZOLT_UMDDlg::OpenImage(const std::filesystem::path& path, bool bCanWrite) {
    CloseImage();
    bool bOk;
    {
        CBusyScope busy(m_host, this, m_tool, "正在打开ISO...", false);
        bOk = m_tool.Open(path, bCanWrite, 2);
    }
    if (!bOk) {
        Message(m_tool.GetErrorText());
        return false;
    }
    m_imagePath = path;
    m_strIsoDir.clear();
    UpdateSpaceFigures();
    RefreshList();
    if (IsWritable())
        ShowWritable();
    else
        ShowReadOnly();
    return true;
}

void CZOLT_UMDDlg::OnOpen() {
    if (!m_pPickIso) m_pPickIso = std::make_unique<CZOLTFileDialog_Open>("*.ISO|*.iso||");
    if (m_pPickIso->DoModal(m_host, this) != 1) return;
    (void)OpenImage(m_pPickIso->GetPathName(), true);
}

std::string CZOLT_UMDDlg::JoinIsoDir(const std::string& strName) const {
    std::string strPath = m_strIsoDir;
    if (strPath.empty() || strPath.back() != '/') strPath += '/';
    return strPath + strName;
}

std::string CZOLT_UMDDlg::RowName(const QTreeWidgetItem* pItem) {
    const QByteArray name = pItem->data(0, kNameRole).toByteArray();
    return std::string(name.constData(), size_t(name.size()));
}

void CZOLT_UMDDlg::OnItemActivated(QTreeWidgetItem* pItem) {
    if (!pItem || pItem->data(0, Qt::UserRole).toInt() != 0) return;
    m_strIsoDir = JoinIsoDir(RowName(pItem));
    RefreshList();
}

void CZOLT_UMDDlg::OnUp() {
    const size_t nSlash = m_strIsoDir.rfind('/');
    if (nSlash != std::string::npos) m_strIsoDir.resize(nSlash);
    RefreshList();
}

void CZOLT_UMDDlg::OnDropFiles(const std::vector<std::filesystem::path>& paths) {
    if (!IsWritable() || paths.empty()) return;
    std::string strError;
    {
        CBusyScope busy(m_host, this, m_tool, "正在导入...", false);
        for (const std::filesystem::path& path : paths) {
            if (!m_tool.Import(path, m_strIsoDir)) {
                strError = m_tool.GetErrorText();
                break;
            }
        }
    }
    if (!strError.empty()) Message(strError);
    RefreshSpace();
}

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
    QAction* pChosen = m_host.ExecMenu(menu, m_pList->viewport()->mapToGlobal(pos));
    if (pChosen && pChosen->isEnabled()) OnCommand(pChosen->data().toInt());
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
    m_host.ShowAbout(this, ZOLT_MakeAboutInfo(m_hIcon));
}
