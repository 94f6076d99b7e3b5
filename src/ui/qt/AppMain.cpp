#include "ui/qt/AppMain.h"

#include <cstdlib>
#include <iostream>

#include <QApplication>

#include "ui/qt/AppIcon.h"
#include "ui/logic/DisplayCheck.h"
#include "ui/qt/QtLanguage.h"
#include "ui/qt/QtDialogHost.h"
#include "ui/logic/UiTexts.h"
#include "ui/qt/QtUmdWindow.h"

int ZOLT_RunWindow(int argc, char** argv) {
    if (!ZOLT_HaveDisplay([](const char* pName) { return std::getenv(pName); })) {
        std::cerr << ZOLT_NoDisplayText() << "\n";
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ui_text::kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(ui_text::kVersion));
    QApplication::setWindowIcon(ZOLT_AppIcon());
    (void)ZOLT_LoadQtChinese(app);  // without them Qt's own buttons stay English, nothing worse
    QtDialogHost host;
    CQtUmdWindow dlg(host);
    host.SetOwner(&dlg);
    dlg.exec();
    return 0;
}
