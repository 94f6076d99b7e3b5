/*
 * Shows the program's questions, pickers, menus and progress as Qt dialogs. Calls that ask
 * something block in the dialog's own event loop and return the answer, an empty optional standing
 * for a cancelled pick or number. Long work is different: BeginBusy() hands out a CQtBusy, the
 * worker calls its Update() as it goes, and destroying the object ends the busy state.
 */
#include "ui/QtDialogHost.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "ui/AboutBox.h"
#include "ui/InputBox.h"
#include "ui/UiTexts.h"

static QString Caption(const std::string& strCaption) {
    return strCaption.empty() ? QString::fromLatin1(ui_text::kProductName) : ZOLT_ToDisplay(strCaption);
}

void QtDialogHost::Message(QWidget* pOwner, const std::string& strText, const std::string& strCaption) {
    QMessageBox box(QMessageBox::NoIcon, Caption(strCaption), ZOLT_ToDisplay(strText), QMessageBox::Ok, pOwner);
    box.exec();
}

EAnswer QtDialogHost::AskYesNoCancel(QWidget* pOwner, const std::string& strText, const std::string& strCaption) {
    QMessageBox box(QMessageBox::Question, Caption(strCaption), ZOLT_ToDisplay(strText),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, pOwner);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // Escape and the window's close box come back as Cancel, so a dismissed question is not taken
    // for Yes or No.
    switch (box.exec()) {
    case QMessageBox::Yes: return EAnswer::Yes;
    case QMessageBox::No: return EAnswer::No;
    default: return EAnswer::Cancel;
    }
}

std::optional<std::filesystem::path> QtDialogHost::PickFile(QWidget* pOwner, const FilePickRequest& req) {
    QFileDialog dlg(pOwner);
    if (!req.strTitle.empty()) dlg.setWindowTitle(ZOLT_ToDisplay(req.strTitle));
    dlg.setAcceptMode(req.bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(req.bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(QString::fromStdString(req.strFilter));
    if (req.bSave && !req.strDefExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(req.strDefExt));
    if (!req.initial.empty()) {
        // A path ending in a separator is taken as a folder; otherwise its last part is the file
        // name: "/iso/a.iso" opens "/iso" with "a.iso" filled in.
        const std::filesystem::path dir = req.initial.has_filename() ? req.initial.parent_path() : req.initial;
        if (!dir.empty()) dlg.setDirectory(QString::fromStdString(dir.string()));
        if (req.initial.has_filename()) dlg.selectFile(QString::fromStdString(req.initial.filename().string()));
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dlg.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> QtDialogHost::PickFolder(QWidget* pOwner, const std::string& strTitle) {
    const QString strDir = QFileDialog::getExistingDirectory(pOwner, ZOLT_ToDisplay(strTitle));
    if (strDir.isEmpty()) return std::nullopt;
    return std::filesystem::path(strDir.toStdString());
}

std::optional<uint32_t> QtDialogHost::AskNumber(QWidget* pOwner, const std::string& strCaption,
                                                const std::string& strPrompt, uint32_t nInitial, uint32_t nMax) {
    CInputBox box(strCaption, strPrompt, nInitial, nMax, pOwner);
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.Value();
}

QAction* QtDialogHost::ExecMenu(QMenu& menu, const QPoint& globalPos) {
    return menu.exec(globalPos);
}

void QtDialogHost::ShowAbout(QWidget* pOwner, const AboutInfo& info) {
    CAboutBox box(info, pOwner);
    box.exec();
}

std::unique_ptr<IBusy> QtDialogHost::BeginBusy(QWidget* pOwner, const std::string& strLabel, bool bCancellable) {
    return std::make_unique<CQtBusy>(pOwner, strLabel, bCancellable);
}

CQtBusy::CQtBusy(QWidget* pOwner, const std::string& strLabel, bool bCancellable)
    : m_pOwner(pOwner),
      m_strLabel(strLabel),
      m_bCancellable(bCancellable),
      m_pTimer(std::make_unique<QElapsedTimer>()) {
    // Override cursors stack up, so this push must be matched by exactly one restore, done in the
    // destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pTimer->start();
}

CQtBusy::~CQtBusy() {
    delete m_pDialog;
    QApplication::restoreOverrideCursor();
}

static QString Bytes(uint64_t n) {
    return QLocale::c().toString(qulonglong(n));
}

// Returns false once the user has cancelled, and the caller should then stop. No dialog appears
// before kShowAfterMs, so quick work shows only the wait cursor.
bool CQtBusy::Update(uint64_t nDone, uint64_t nTotal) {
    const int64_t nNow = m_pTimer->elapsed();
    if (!m_pDialog) {
        if (nNow < kShowAfterMs) return !m_bCancelled;
        m_pDialog = new QProgressDialog(m_pOwner);
        m_pDialog->setWindowTitle(QString::fromLatin1(ui_text::kProductName));
        m_pDialog->setWindowModality(Qt::WindowModal);
        // The dialog would otherwise hide and reset itself when the value reaches 1000, though the
        // work may still be going on.
        m_pDialog->setAutoClose(false);
        m_pDialog->setAutoReset(false);
        // The delay was already counted by kShowAfterMs; Qt's own default would add to it.
        m_pDialog->setMinimumDuration(0);
        m_pDialog->setRange(0, 1000);
        if (m_bCancellable)
            m_pDialog->setCancelButtonText(QStringLiteral("取消"));
        else
            m_pDialog->setCancelButton(nullptr);
        m_pDialog->show();
    }
    // Repainting and answering the Cancel button every 50 ms costs nothing next to disc I/O.
    if (m_nLastPumpMs >= 0 && nNow - m_nLastPumpMs < 50 && nDone < nTotal) return !m_bCancelled;
    // The throttle above lets a call through when nDone reaches nTotal, so the final figures are
    // drawn however soon they come.
    m_nLastPumpMs = nNow;
    m_pDialog->setLabelText(ZOLT_ToDisplay(m_strLabel) + QStringLiteral("\n") + Bytes(nDone) + QStringLiteral(" / ") +
                            Bytes(nTotal) + QStringLiteral(" 字节"));
    // Byte counts may not fit the dialog's int range, so they become thousandths: 500 of 2000
    // gives 250. A zero total gives 0 instead of a division by zero.
    m_pDialog->setValue(nTotal ? int(std::min(nDone, nTotal) * 1000 / nTotal) : 0);
    // A click on Cancel is delivered here, which is why wasCanceled() is read after it.
    QApplication::processEvents();
    if (m_bCancellable && m_pDialog->wasCanceled()) m_bCancelled = true;
    return !m_bCancelled;
}
