/*
 * Builds the about box and the content it shows. The content is put together first: the shipped
 * documents are looked up on disk, and only those found become links. The dialog then lays out
 * icon, version, links and credit, and passes an activated link to the opener it was given. Enter
 * closes it from the dialog as well as from the link label.
 */
#include "ui/AboutBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/UiTexts.h"

CAboutBox::CAboutBox(const AboutInfo& info, QWidget* pParent, UrlOpener opener)
    : QDialog(pParent), m_opener(std::move(opener)) {
    // With no opener given, links go to the desktop's own handler. After this line m_opener can be
    // called without a test.
    if (!m_opener) m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(ZOLT_ToDisplay(info.strCaption));
    setWindowIcon(info.icon);

    auto* pIcon = new QLabel;
    pIcon->setObjectName(QStringLiteral("aboutIcon"));
    pIcon->setPixmap(info.icon.pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignCenter);

    auto* pVersion = new QLabel(ZOLT_ToDisplay(info.strVersion));
    pVersion->setObjectName(QStringLiteral("versionLabel"));
    pVersion->setAlignment(Qt::AlignCenter);

    auto* pLinks = new QLabel(LinksHtml(info.links));
    pLinks->setObjectName(QStringLiteral("linksLabel"));
    pLinks->setTextFormat(Qt::RichText);
    pLinks->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label must not open links itself: only then does it emit linkActivated, which leads to
    // OnLink and the opener.
    pLinks->setOpenExternalLinks(false);
    connect(pLinks, &QLabel::linkActivated, this, &CAboutBox::OnLink);
    // The label takes keyboard focus for its links and would see Enter before the dialog does; the
    // filter gets there first.
    pLinks->installEventFilter(this);

    auto* pBy = new QLabel(QStringLiteral("Programmed by"));
    pBy->setAlignment(Qt::AlignCenter);

    auto* pCredit = new QLabel(ZOLT_ToDisplay(info.strCredit));
    pCredit->setObjectName(QStringLiteral("creditLabel"));
    pCredit->setAlignment(Qt::AlignCenter);
    pCredit->setFrameShape(QFrame::StyledPanel);
    pCredit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The size hint depends on the text and the frame, so it is read after both are set; the 16
    // extra pixels are room around the text.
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
        // Escaped once and used both inside the quoted href and as the visible text; a raw quote
        // or "&" in a path would otherwise break the markup.
        const QString strUrl = QString::fromStdString(link.strUrl).toHtmlEscaped();
        lines << QString::fromStdString(link.strLabel).toHtmlEscaped() + QStringLiteral("<a href=\"") + strUrl +
                     QStringLiteral("\">") + strUrl + QStringLiteral("</a>");
    }
    return lines.join(QStringLiteral("<br>"));
}

void CAboutBox::OnLink(const QString& strUrl) {
    // An empty link is dropped here, so the opener is not called for it.
    if (!strUrl.isEmpty()) m_opener(QUrl(strUrl));
}

bool CAboutBox::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            accept();
            // True ends the event here, so the label does not act on the key as well; other keys
            // go on to the label.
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
    // The base class handles the remaining keys, among them Escape, which closes the dialog.
    QDialog::keyPressEvent(pEvent);
}

// The documents travel with the program: where an installation puts them (relative to the
// program, so any install prefix works), else beside it and in the folders above it (a build tree).
static QString FindShippedDoc(const QString& strProgramDir, const QStringList& names) {
    QStringList roots;
    QDir dir(strProgramDir);
    // cleanPath resolves the ".." in the text: a program in /usr/bin gives
    // /usr/share/doc/zolt_umd.
    roots << QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/doc/zolt_umd")));
    // Adds the program's folder and up to three above it: /a/b/c/d gives that, /a/b/c, /a/b and
    // /a. At the root cdUp fails and the loop ends early.
    for (int i = 0; i < 4; ++i) {
        roots << dir.absolutePath();
        if (!dir.cdUp()) break;
    }
    // Folders are the outer loop, so a nearer folder wins over an earlier name. A directory with a
    // matching name is passed over, and a null string means nothing was found.
    for (const QString& root : roots)
        for (const QString& name : names) {
            QFileInfo fi(QDir(root).filePath(name));
            if (fi.isFile()) return fi.absoluteFilePath();
        }
    return {};
}

AboutInfo ZOLT_MakeAboutInfo(const QIcon& icon, const QString& strProgramDir) {
    // applicationDirPath needs the application object to exist; a caller that passes a folder
    // avoids that.
    const QString strDir = strProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : strProgramDir;
    AboutInfo info;
    info.icon = icon;
    info.strCaption = "关于本软件";
    info.strVersion = std::string(ui_text::kProductName) + "\r\nv" + ui_text::kVersion;
    // The command-line guide is its own document when shipped so, else the README's section.
    const QString strReadme = FindShippedDoc(strDir, {QStringLiteral("README.md")});
    const QString strGuide = FindShippedDoc(strDir, {QStringLiteral("docs/command-line.md")});
    if (!strReadme.isEmpty())
        info.links.push_back({"项目说明 : ", QUrl::fromLocalFile(strReadme).toString().toStdString()});
    // Stays invalid when neither document is found, and then no guide link is added.
    QUrl guide;
    if (!strGuide.isEmpty()) {
        guide = QUrl::fromLocalFile(strGuide);
    } else if (!strReadme.isEmpty()) {
        guide = QUrl::fromLocalFile(strReadme);
        // Makes the link end in "README.md#command-line", so a viewer that knows fragments can
        // jump to the section.
        guide.setFragment(QStringLiteral("command-line"));
    }
    if (guide.isValid()) info.links.push_back({"命令行说明 : ", guide.toString().toStdString()});
    info.strCredit = "ZOLT 制作组 (ZOLT_UMD)\r\n光盘小匠";
    return info;
}
