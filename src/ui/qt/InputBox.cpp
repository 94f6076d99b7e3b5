#include "ui/qt/InputBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "file/ZOLT_Lang.h"
#include "ui/qt/QtText.h"

CInputBox::CInputBox(const std::string& strCaption, const std::string& strPrompt, uint32_t nInitial, uint32_t nMax,
                     ENumberKind eKind, QWidget* pParent)
    : QDialog(pParent), m_logic(nInitial, nMax, eKind), m_pDec(new QLineEdit), m_pHex(new QLineEdit),
      m_pLimit(new QLabel) {
    setWindowTitle(ZOLT_ToDisplay(strCaption));
    setObjectName(QStringLiteral("inputBox"));

    auto* pPrompt = new QLabel(ZOLT_ToDisplay(strPrompt));
    pPrompt->setObjectName(QStringLiteral("promptLabel"));
    pPrompt->setWordWrap(true);
    pPrompt->setMinimumWidth(220);
    pPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_pDec->setObjectName(QStringLiteral("decEdit"));
    m_pDec->setMaxLength(int(CInputBoxLogic::kDecMaxChars));
    m_pHex->setObjectName(QStringLiteral("hexEdit"));
    m_pHex->setMaxLength(int(CInputBoxLogic::kHexMaxChars));

    m_pLimit->setObjectName(QStringLiteral("limitLabel"));
    auto* pFields = new QGridLayout;
    pFields->addWidget(new QLabel(ZOLT_ToDisplay(m_logic.DecLabel())), 0, 0);
    pFields->addWidget(m_pDec, 0, 1);
    pFields->addWidget(new QLabel(ZOLT_ToDisplay(m_logic.HexLabel())), 1, 0);
    pFields->addWidget(m_pHex, 1, 1);
    m_pLimit->setWordWrap(true);
    pFields->addWidget(m_pLimit, 2, 0, 1, 2);

    auto* pButtons = new QDialogButtonBox;
    QPushButton* pOk = pButtons->addButton(QString::fromUtf8(ZT("确定")), QDialogButtonBox::AcceptRole);
    pOk->setObjectName(QStringLiteral("okButton"));
    pOk->setDefault(true);
    pButtons->addButton(QString::fromUtf8(ZT("取消")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pPrompt, 1);
    pLayout->addLayout(pFields);
    pLayout->addWidget(pButtons);

    ShowTexts();
    // textEdited fires for the user's typing only, so setting the other field cannot loop.
    connect(m_pDec, &QLineEdit::textEdited, this, &CInputBox::OnDecEdited);
    connect(m_pHex, &QLineEdit::textEdited, this, &CInputBox::OnHexEdited);
}

void CInputBox::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    m_pDec->setFocus(Qt::OtherFocusReason);
    m_pDec->selectAll();
}

void CInputBox::ShowTexts() {
    const QString strDec = QString::fromStdString(m_logic.DecText());
    const QString strHex = QString::fromStdString(m_logic.HexText());
    if (m_pDec->text() != strDec) m_pDec->setText(strDec);
    if (m_pHex->text() != strHex) m_pHex->setText(strHex);
    m_pLimit->setText(ZOLT_ToDisplay(m_logic.LimitText()));
}

void CInputBox::OnDecEdited(const QString& strText) {
    m_logic.OnDecChanged(strText.toStdString());
    ShowTexts();
}

void CInputBox::OnHexEdited(const QString& strText) {
    // The caret is counted in characters; the logic works on bytes, so non-ASCII input
    // (removed anyway) is first reduced to one byte per character.
    std::string strBytes;
    for (QChar c : strText) strBytes += c.unicode() < 128 ? char(c.unicode()) : '?';
    size_t nCaret = size_t(m_pHex->cursorPosition());
    m_logic.OnHexChanged(strBytes, nCaret);
    ShowTexts();
    m_pHex->setCursorPosition(int(nCaret));
    m_pHex->deselect();
}
