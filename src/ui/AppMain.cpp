/*
 * Starts the window program: checks for a display, sets up Qt, then runs the main dialog until it
 * closes.
 */
#include "ui/AppMain.h"

#include <cstdlib>
#include <iostream>

#include <QApplication>

#include "ui/AppIcon.h"
#include "ui/DisplayCheck.h"
#include "ui/QtLanguage.h"
#include "ui/QtDialogHost.h"
#include "ui/UiTexts.h"
#include "ui/UmdDlg.h"

int ZOLT_RunWindow(int argc, char** argv) {
    // Must come before QApplication, which ends the process by itself when it cannot reach a
    // display.
    if (!ZOLT_HaveDisplay([](const char* pName) { return std::getenv(pName); })) {
        std::cerr << ZOLT_NoDisplayText() << "\n";
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ui_text::kProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(ui_text::kVersion));
    QApplication::setWindowIcon(ZOLT_AppIcon());
    (void)ZOLT_LoadQtChinese(app);  // without them Qt's own buttons stay English, nothing worse
    // Declared before the dialog that uses it, so it is destroyed after it.
    QtDialogHost host;
    CZOLT_UMDDlg dlg(host);
    dlg.exec();
    return 0;
}
