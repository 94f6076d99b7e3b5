#include "ui/qt/AppMain.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QTimer>

#include "file/ZOLT_Lang.h"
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
    // The shell matches the window to its desktop entry by this (Wayland) and by the X11 class,
    // which Qt takes from the program's name: StartupWMClass=zolt_umd in the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zoltumd.ZoltUmd"));
    QApplication::setWindowIcon(ZOLT_AppIcon());
    // Qt's own dialogs and buttons in the program's language: English is Qt's own.
    if (ZOLT_CurrentLanguage() == ZOLT_Language::Chinese)
        (void)ZOLT_LoadQtChinese(app);  // without them Qt's own buttons stay English, nothing worse
    QtDialogHost host;
    CQtUmdWindow dlg(host);
    host.SetOwner(&dlg);
    // The program was started with an image or a patch (open with, a drop on its icon): it opens
    // once the window shows, so its messages and pickers have the window behind them.
    if (argc == 2) {
        const std::filesystem::path image(argv[1]);
        QTimer::singleShot(0, &dlg, [&dlg, image] { dlg.Logic().OpenStartFile(image); });
    }
    dlg.exec();
    return 0;
}
