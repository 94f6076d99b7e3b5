#include "ui/qt/QtDialogHost.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include "file/ZOLT_Lang.h"
#include "ui/qt/AboutBox.h"
#include "ui/qt/FileDialogText.h"
#include "ui/qt/InputBox.h"
#include "ui/logic/Pickers.h"
#include "ui/qt/QtText.h"

namespace {

QString Caption(const std::string& strCaption) {
    return strCaption.empty() ? QString::fromLatin1(ui_text::kProductName) : ZOLT_ToDisplay(strCaption);
}

// Room the window manager takes from a caption bar: icon and the three buttons.
constexpr int kCaptionChrome = 150;

// A message box sizes itself to its text, and the window manager cuts a longer caption (a
// file's path): widen the box to hold the caption too, up to most of the screen.
void FitCaption(QMessageBox& box) {
    QFont font = box.font();
    font.setBold(true);  // caption bars mostly draw bold
    int nWidth = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kCaptionChrome;
    if (const QScreen* pScreen = box.screen()) nWidth = std::min(nWidth, pScreen->availableGeometry().width() * 9 / 10);
    auto* pGrid = qobject_cast<QGridLayout*>(box.layout());
    if (!pGrid) return;
    pGrid->addItem(new QSpacerItem(nWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), pGrid->rowCount(), 0, 1,
                   pGrid->columnCount());
}

// Grouped in threes, so long figures stay readable while they change.
QString Bytes(uint64_t n) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(qulonglong(n));
}

}  // namespace

std::unique_ptr<QMessageBox> ZOLT_MakeMessageBox(QWidget* pOwner, const std::string& strText,
                                                 const std::string& strCaption, EBoxButtons buttons) {
    const bool bQuestion = buttons != EBoxButtons::Ok;
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    if (bQuestion) shown = QMessageBox::Yes | QMessageBox::No;
    if (buttons == EBoxButtons::YesNoCancel) shown |= QMessageBox::Cancel;
    auto pBox = std::make_unique<QMessageBox>(bQuestion ? QMessageBox::Question : QMessageBox::NoIcon,
                                              Caption(strCaption), ZOLT_ToDisplay(strText), shown, pOwner);
    pBox->setObjectName(QStringLiteral("messageBox"));
    // A path in the text is selectable, so it can be copied.
    pBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bQuestion) {
        pBox->button(QMessageBox::Yes)->setText(QString::fromUtf8(ZT("是")));
        pBox->button(QMessageBox::No)->setText(QString::fromUtf8(ZT("否")));
    }
    if (buttons == EBoxButtons::YesNoCancel) pBox->button(QMessageBox::Cancel)->setText(QString::fromUtf8(ZT("取消")));
    // Escape and the close box answer No where there is no Cancel.
    if (buttons == EBoxButtons::YesNo) pBox->setEscapeButton(QMessageBox::No);
    FitCaption(*pBox);
    return pBox;
}

std::unique_ptr<QFileDialog> ZOLT_MakeFileDialog(QWidget* pOwner, const FilePickRequest& req) {
    auto pDlg = std::make_unique<QFileDialog>(pOwner);
    pDlg->setOption(QFileDialog::DontUseNativeDialog);
    if (!req.strTitle.empty()) pDlg->setWindowTitle(ZOLT_ToDisplay(req.strTitle));
    pDlg->setAcceptMode(req.bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    pDlg->setFileMode(req.bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    pDlg->setNameFilter(QString::fromStdString(ZOLT_QtFilter(req.strFilter)));
    if (req.bSave && !req.strDefExt.empty()) pDlg->setDefaultSuffix(QString::fromStdString(req.strDefExt));
    if (!req.dir.empty()) pDlg->setDirectory(QString::fromStdString(req.dir.string()));
    if (!req.name.empty()) pDlg->selectFile(QString::fromStdString(req.name));
    ZOLT_FitFileDialog(*pDlg);
    return pDlg;
}

std::unique_ptr<QFileDialog> ZOLT_MakeFolderDialog(QWidget* pOwner, const std::string& strTitle,
                                                   const std::filesystem::path& startDir) {
    auto pDlg = std::make_unique<QFileDialog>(pOwner, ZOLT_ToDisplay(strTitle));
    pDlg->setOption(QFileDialog::DontUseNativeDialog);
    pDlg->setFileMode(QFileDialog::Directory);
    pDlg->setOption(QFileDialog::ShowDirsOnly);
    if (!startDir.empty()) pDlg->setDirectory(QString::fromStdString(startDir.string()));
    ZOLT_FitFileDialog(*pDlg);
    return pDlg;
}

void QtDialogHost::Message(const std::string& strText, const std::string& strCaption) {
    ZOLT_MakeMessageBox(m_pOwner, strText, strCaption, EBoxButtons::Ok)->exec();
}

EAnswer QtDialogHost::AskYesNoCancel(const std::string& strText, const std::string& strCaption) {
    switch (ZOLT_MakeMessageBox(m_pOwner, strText, strCaption, EBoxButtons::YesNoCancel)->exec()) {
    case QMessageBox::Yes: return EAnswer::Yes;
    case QMessageBox::No: return EAnswer::No;
    default: return EAnswer::Cancel;
    }
}

bool QtDialogHost::AskYesNo(const std::string& strText, const std::string& strCaption) {
    return ZOLT_MakeMessageBox(m_pOwner, strText, strCaption, EBoxButtons::YesNo)->exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> QtDialogHost::PickFile(const FilePickRequest& req) {
    const std::unique_ptr<QFileDialog> pDlg = ZOLT_MakeFileDialog(m_pOwner, req);
    if (pDlg->exec() != QDialog::Accepted || pDlg->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(pDlg->selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> QtDialogHost::PickFolder(const std::string& strTitle,
                                                              const std::filesystem::path& startDir) {
    const std::unique_ptr<QFileDialog> pDlg = ZOLT_MakeFolderDialog(m_pOwner, strTitle, startDir);
    if (pDlg->exec() != QDialog::Accepted || pDlg->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(pDlg->selectedFiles().front().toStdString());
}

std::optional<uint32_t> QtDialogHost::AskNumber(const std::string& strCaption, const std::string& strPrompt,
                                                uint32_t nInitial, uint32_t nMax, ENumberKind eKind) {
    CInputBox box(strCaption, strPrompt, nInitial, nMax, eKind, m_pOwner);
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.Value();
}

std::unique_ptr<QMenu> ZOLT_MakeMenu(const MenuModel& model) {
    auto pMenu = std::make_unique<QMenu>(QString::fromStdString(model.strTitle));
    pMenu->setToolTipsVisible(true);  // a greyed command says why
    for (const MenuItem& item : model.items) {
        if (item.nId == 0) {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = pMenu->addAction(QString::fromStdString(item.strText));
        pAction->setData(item.nId);
        pAction->setEnabled(item.bEnabled);
        if (!item.strToolTip.empty()) pAction->setToolTip(QString::fromStdString(item.strToolTip));
    }
    return pMenu;
}

int QtDialogHost::ExecMenu(const MenuModel& model, ScreenPos pos) {
    const std::unique_ptr<QMenu> pMenu = ZOLT_MakeMenu(model);
    const QAction* pChosen = pMenu->exec(QPoint(pos.x, pos.y));
    return pChosen ? pChosen->data().toInt() : 0;
}

void QtDialogHost::ShowAbout(const AboutInfo& info) {
    CAboutBox box(info, m_pOwner);
    box.exec();
}

std::unique_ptr<IBusy> QtDialogHost::BeginBusy(const std::string& strLabel, bool bCancellable) {
    return std::make_unique<CQtBusy>(m_pOwner, strLabel, bCancellable);
}

CQtBusy::CQtBusy(QWidget* pOwner, const std::string& strLabel, bool bCancellable)
    : m_pOwner(pOwner),
      m_strLabel(strLabel),
      m_bCancellable(bCancellable),
      m_pTimer(std::make_unique<QElapsedTimer>()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A picker or box that just closed must not stay on screen while the work runs: let the
    // window repaint what it uncovered first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_pOwner) m_pOwner->window()->repaint();
    m_pTimer->start();
}

CQtBusy::~CQtBusy() {
    delete m_pDialog;
    QApplication::restoreOverrideCursor();
}

QString CQtBusy::LabelText(uint64_t nDone, uint64_t nTotal) const {
    return ZOLT_ToDisplay(m_strLabel) + QStringLiteral("\n") + Bytes(nDone) + QStringLiteral(" / ") + Bytes(nTotal) +
           QString::fromUtf8(ZT(" 字节"));
}

// A window of its own with a caption, centred over the main window, as wide as its longest
// figures will ever need, so it neither jumps nor grows while it counts.
void CQtBusy::ShowDialog(uint64_t nTotal) {
    QWidget* pWindow = m_pOwner ? m_pOwner->window() : nullptr;
    m_pDialog = new QProgressDialog(pWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_pDialog->setObjectName(QStringLiteral("progressDialog"));
    m_pDialog->setWindowTitle(QString::fromLatin1(ui_text::kProductName));
    m_pDialog->setWindowModality(Qt::WindowModal);
    m_pDialog->setAutoClose(false);
    m_pDialog->setAutoReset(false);
    m_pDialog->setMinimumDuration(0);
    m_pDialog->setRange(0, 1000);
    if (m_bCancellable)
        m_pDialog->setCancelButtonText(QString::fromUtf8(ZT("取消")));
    else
        m_pDialog->setCancelButton(nullptr);
    const uint64_t nWidest = std::max<uint64_t>(nTotal, 999999999999ull);
    const int nText = m_pDialog->fontMetrics().horizontalAdvance(LabelText(nWidest, nWidest).section('\n', 1));
    const int nLabel = m_pDialog->fontMetrics().horizontalAdvance(ZOLT_ToDisplay(m_strLabel));
    m_pDialog->setFixedWidth(std::max({360, nText, nLabel}) + 60);
    m_pDialog->setLabelText(LabelText(0, nTotal));
    m_pDialog->adjustSize();
    m_pDialog->show();
    // Placed once shown, when its frame is known: a window placed before has no frame yet and
    // lands off centre by the frame's size.
    if (pWindow) {
        QRect frame = m_pDialog->frameGeometry();
        frame.moveCenter(pWindow->frameGeometry().center());
        m_pDialog->move(frame.topLeft());
    }
}

bool CQtBusy::Update(uint64_t nDone, uint64_t nTotal) {
    const int64_t nNow = m_pTimer->elapsed();
    if (!m_pDialog) {
        if (nNow < kShowAfterMs) return !m_bCancelled;
        ShowDialog(nTotal);
    }
    // Repainting and answering the Cancel button every 50 ms costs nothing next to disc I/O.
    if (m_nLastPumpMs >= 0 && nNow - m_nLastPumpMs < 50 && nDone < nTotal) return !m_bCancelled;
    m_nLastPumpMs = nNow;
    m_pDialog->setLabelText(LabelText(nDone, nTotal));
    m_pDialog->setValue(nTotal ? int(std::min(nDone, nTotal) * 1000 / nTotal) : 0);
    QApplication::processEvents();
    if (m_bCancellable && m_pDialog->wasCanceled()) m_bCancelled = true;
    return !m_bCancelled;
}
