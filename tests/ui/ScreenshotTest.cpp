// Renders the window, its context menu, the number box and the about box to PNG files.
// scripts/screenshot.sh runs this with ZOLT_SCREENSHOT_DIR=docs; in a plain test run the
// pictures go to a scratch folder and are only checked to hold a real drawing.
#include <set>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTreeWidget>

#include "WindowFixture.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/InputBox.h"

namespace {

using namespace uit;

// More than a handful of colours: text, icons and frames were drawn.
int DistinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Offscreen windows have no frame; draw a plain caption bar so the pictures show the title.
QPixmap WithCaption(const QPixmap& body, const QWidget& window) {
    const int bar = 26;
    QPixmap out(body.width() + 2, body.height() + bar + 1);
    out.fill(QColor(60, 72, 96));
    QPainter p(&out);
    p.drawPixmap(1, bar, body);
    p.drawPixmap(6, (bar - 16) / 2, window.windowIcon().pixmap(16, 16));
    p.setPen(Qt::white);
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(28, 0, out.width() - 34, bar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    return out;
}

class Screenshots : public WindowTest {
protected:
    fs::path OutDir() {
        const QByteArray env = qgetenv("ZOLT_SCREENSHOT_DIR");
        const fs::path dir = env.isEmpty() ? tmp / "shots" : fs::path(env.toStdString());
        fs::create_directories(dir);
        return dir;
    }
    void Save(const QPixmap& pm, const std::string& name) {
        const fs::path file = OutDir() / name;
        ASSERT_TRUE(pm.save(QString::fromStdString(file.string()), "PNG")) << file;
        const QImage back(QString::fromStdString(file.string()));
        ASSERT_FALSE(back.isNull()) << file;
        EXPECT_GT(DistinctColours(back), 16) << file << " looks blank";
    }
    static void Settle(QWidget& w) {
        w.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

TEST_F(Screenshots, MainWindowMenuInputBoxAndAboutBox) {
    OpenGood(image);
    Activate(*dlg, "PSP_GAME");
    Activate(*dlg, "USRDIR");
    QTest::mouseClick(Button("upButton"), Qt::LeftButton);
    dlg->resize(720, 460);
    SelectRows(*dlg->List(), {"PARAM.SFO"});
    Settle(*dlg);
    const QPixmap window = WithCaption(dlg->grab(), *dlg);
    Save(window, "main-window.png");

    // The one-row context menu drawn over the list where a right click would open it.
    QMenu* menu = dlg->findChild<QMenu*>("menuSingle");
    if (!menu) {
        // Menus are not children of the window; find the one the dialog shows.
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == "menuSingle") menu = qobject_cast<QMenu*>(w);
    }
    ASSERT_NE(menu, nullptr);
    menu->adjustSize();
    const QPixmap menuShot = menu->grab();
    QPixmap withMenu = window;
    {
        QPainter p(&withMenu);
        QTreeWidgetItem* row = FindRow(*dlg->List(), "PARAM.SFO");
        const QPoint at =
            dlg->List()->viewport()->mapTo(dlg.get(), dlg->List()->visualItemRect(row).center()) + QPoint(1, 26);
        p.drawPixmap(at + QPoint(40, 4), menuShot);
        p.setPen(QColor(90, 90, 90));
        p.drawRect(QRect(at + QPoint(40, 4), menuShot.size()).adjusted(0, 0, -1, -1));
    }
    Save(withMenu, "context-menu.png");

    CInputBox box("相对于文件的偏移", "输入相对于文件的偏移", 0, 10000);
    Settle(box);
    QLineEdit* hex = box.findChild<QLineEdit*>("hexEdit");
    hex->clear();
    QTest::keyClicks(hex, "1f00");
    Save(WithCaption(box.grab(), box), "input-box.png");

    CAboutBox about(ZOLT_MakeAboutInfo(ZOLT_AppIcon()), nullptr, [](const QUrl&) {});
    Settle(about);
    Save(WithCaption(about.grab(), about), "about-box.png");
}

}  // namespace
