#include "ui/qt/GamePanel.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "ui/qt/QtText.h"

namespace {

QLabel* MakeLabel(const char* pName, bool bWrap) {
    auto* pLabel = new QLabel;
    pLabel->setObjectName(QString::fromLatin1(pName));
    pLabel->setWordWrap(bWrap);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return pLabel;
}

}  // namespace

CGamePanel::CGamePanel(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("gamePanel"));
    m_pIcon = new QLabel;
    m_pIcon->setObjectName(QStringLiteral("gameIcon"));
    m_pIcon->setFixedSize(kIconWidth, kIconHeight);
    m_pIcon->setAlignment(Qt::AlignCenter);
    m_pTitle = MakeLabel("gameTitle", true);
    QFont bold = m_pTitle->font();
    bold.setBold(true);
    m_pTitle->setFont(bold);
    // Wraps between the identifier and the version when a larger font needs the room.
    m_pDiscId = MakeLabel("gameDiscId", true);
    m_pProblem = MakeLabel("gameProblem", true);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(6, 0, 0, 0);
    pLayout->addWidget(m_pIcon);
    pLayout->addWidget(m_pTitle);
    pLayout->addWidget(m_pDiscId);
    pLayout->addWidget(m_pProblem);
    pLayout->addStretch(1);
    setFixedWidth(kIconWidth + 6);
    Clear();
}

void CGamePanel::Clear() {
    setMinimumHeight(0);
    m_pIcon->clear();
    m_pIcon->hide();
    for (QLabel* p : {m_pTitle, m_pDiscId, m_pProblem}) {
        p->clear();
        p->setToolTip({});
        p->hide();
    }
}

QPixmap CGamePanel::Decode(const std::vector<uint8_t>& png) {
    QByteArray data(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void CGamePanel::Show(const GamePanelData& data) {
    Clear();
    const QPixmap icon = data.icon.empty() ? QPixmap() : Decode(data.icon);
    if (!icon.isNull()) {
        m_pIcon->setPixmap(icon.width() > kIconWidth || icon.height() > kIconHeight
                               ? icon.scaled(kIconWidth, kIconHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : icon);
        m_pIcon->show();
    }
    const auto show = [](QLabel* pLabel, const std::string& strText) {
        if (strText.empty()) return;
        pLabel->setText(QString::fromStdString(strText));
        pLabel->show();
    };
    show(m_pTitle, data.strTitle);
    show(m_pDiscId, data.strDiscId);
    show(m_pProblem, data.strProblem);
    if (!data.strProblem.empty()) m_pProblem->setToolTip(QString::fromStdString(data.strProblemDetails));
    FitHeight();
}

// The wrapped lines' height at the panel's fixed width, so the smallest window still shows
// every line below the icon (a box layout leaves wrapping labels out of its minimum).
void CGamePanel::FitHeight() {
    const QMargins margins = layout()->contentsMargins();
    const int nWidth = width() - margins.left() - margins.right();
    int nHeight = margins.top() + margins.bottom();
    int nShown = 0;
    for (QLabel* p : {m_pIcon, m_pTitle, m_pDiscId, m_pProblem}) {
        if (p->isHidden()) continue;
        nHeight += p == m_pIcon ? kIconHeight : p->heightForWidth(nWidth);
        ++nShown;
    }
    setMinimumHeight(nHeight + std::max(0, nShown - 1) * layout()->spacing());
}
