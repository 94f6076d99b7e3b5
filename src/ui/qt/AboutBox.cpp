#include "ui/qt/AboutBox.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/qt/AppIcon.h"
#include "ui/qt/QtText.h"

CAboutBox::CAboutBox(const AboutInfo& info, QWidget* pParent, UrlOpener opener)
    : QDialog(pParent), m_opener(std::move(opener)) {
    if (!m_opener) m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(ZOLT_ToDisplay(info.strCaption));
    const QIcon icon = ZOLT_AppIcon();
    setWindowIcon(icon);

    auto* pIcon = new QLabel;
    pIcon->setObjectName(QStringLiteral("aboutIcon"));
    pIcon->setPixmap(icon.pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignCenter);

    auto* pVersion = new QLabel(ZOLT_ToDisplay(info.strVersion));
    pVersion->setObjectName(QStringLiteral("versionLabel"));
    pVersion->setAlignment(Qt::AlignCenter);

    auto* pLinks = new QLabel(LinksHtml(info.links));
    pLinks->setObjectName(QStringLiteral("linksLabel"));
    pLinks->setTextFormat(Qt::RichText);
    pLinks->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    pLinks->setOpenExternalLinks(false);
    connect(pLinks, &QLabel::linkActivated, this, &CAboutBox::OnLink);
    pLinks->installEventFilter(this);

    auto* pBy = new QLabel(QStringLiteral("Programmed by"));
    pBy->setAlignment(Qt::AlignCenter);

    auto* pCredit = new QLabel(ZOLT_ToDisplay(info.strCredit));
    pCredit->setObjectName(QStringLiteral("creditLabel"));
    pCredit->setAlignment(Qt::AlignCenter);
    pCredit->setFrameShape(QFrame::StyledPanel);
    pCredit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pCredit->setMinimumHeight(pCredit->sizeHint().height() + 16);

    // Top to bottom as the box has always shown them; the layout widens the box to the
    // links and never narrows it below its minimum.
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(8, 8, 8, 8);
    pLayout->setSpacing(2);
    pLayout->addWidget(pIcon);
    pLayout->addWidget(pVersion);
    pLayout->addSpacing(14);
    pLayout->addWidget(pLinks, 0, Qt::AlignHCenter);
    pLayout->addSpacing(14);
    pLayout->addWidget(pBy);
    pLayout->addWidget(pCredit);
    setMinimumWidth(330);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutBox::LinksHtml(const std::vector<AboutLink>& links) {
    QStringList lines;
    for (const AboutLink& link : links) {
        const QString strUrl = QString::fromStdString(link.strUrl).toHtmlEscaped();
        const QString strText =
            link.strText.empty() ? strUrl : QString::fromStdString(link.strText).toHtmlEscaped();
        lines << QString::fromStdString(link.strLabel).toHtmlEscaped() + QStringLiteral("<a href=\"") + strUrl +
                     QStringLiteral("\">") + strText + QStringLiteral("</a>");
    }
    return lines.join(QStringLiteral("<br>"));
}

void CAboutBox::OnLink(const QString& strUrl) {
    if (!strUrl.isEmpty()) m_opener(QUrl(strUrl));
}

bool CAboutBox::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CAboutBox::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
