#pragma once
// The about box: icon, name and version, links to the documents shipped with the program,
// "Programmed by" and the credit. Enter, Escape and the close box close it; a clicked link
// is handed to the opener (the system's default handler unless a test puts its own).
#include <functional>

#include <QDialog>

#include "ui/logic/AboutInfo.h"

class QUrl;

class CAboutBox : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit CAboutBox(const AboutInfo& info, QWidget* pParent = nullptr, UrlOpener opener = {});

    // Rich text of the links: "label <a href=url>text</a>" (the address when it has no text), one a line.
    static QString LinksHtml(const std::vector<AboutLink>& links);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    // Enter closes the box also while a link has the keyboard focus.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void OnLink(const QString& strUrl);
    UrlOpener m_opener;
};
