// Writes the program's icon as PNG files for the desktop's icon theme: OUTDIR/SIZE.png for each
// size given. The icon is drawn by the window's own code, so the packages show what the window
// shows.
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "ui/qt/AppIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zolt_make_icons OUTDIR SIZE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString strDir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int nSize = std::atoi(argv[i]);
        if (nSize <= 0 || nSize > 1024 || !ZOLT_AppIconPixmap(nSize).save(strDir + "/" + QString::number(nSize) + ".png", "PNG")) {
            std::fprintf(stderr, "zolt_make_icons: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
