// Renders the window, its context menu, the number box and the about box to PNG files.
// scripts/screenshot.sh runs this with ZOLT_SCREENSHOT_DIR=docs; in a plain test run the
// pictures go to a scratch folder and are only checked to hold a real drawing.
#include <set>
#include <thread>

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "WindowFixture.h"
#include "ui/qt/AboutBox.h"
#include "ui/qt/AppIcon.h"
#include "ui/qt/InputBox.h"
#include "ui/logic/Pickers.h"
#include "ui/qt/QtDialogHost.h"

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

class Screenshots : public QtWindowTest {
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
    // A game with its icon and title, after a few writes: a file moved away from its first
    // place left a free run among the files, and a new file took part of the free end.
    image = tmp / "game.iso";
    fs::copy_file(MakeGameIso(tmp / "game"), image);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2));
        zt::WriteBytes(tmp / "F2048.BIN", zt::RandomBytes(9000, 1));
        zt::WriteBytes(tmp / "MOVIE.PMF", zt::RandomBytes(90000, 2));
        ASSERT_TRUE(tool.ReplaceFile("", "F2048.BIN", tmp / "F2048.BIN")) << tool.GetErrorText();
        ASSERT_TRUE(tool.Import(tmp / "MOVIE.PMF", "/PSP_GAME/USRDIR")) << tool.GetErrorText();
    }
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
    const std::unique_ptr<QMenu> menu = ZOLT_MakeMenu(dlg->Logic().ContextMenu(1));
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

    CAboutBox about(ZOLT_MakeAboutInfo(fs::path(ZOLT_BUILD_DIR) / "src"), nullptr, [](const QUrl&) {});
    Settle(about);
    Save(WithCaption(about.grab(), about), "about-box.png");
}

// Qt's own dialogs as the window shows them: the open picker, a message box whose caption is
// a long path, the undo question, the progress of a long operation and a drag over the list.
TEST_F(Screenshots, PickerBoxesProgressAndDrop) {
    OpenGood(image);
    dlg->resize(720, 460);
    Settle(*dlg);

    const fs::path folder = tmp / "games";
    fs::create_directories(folder);
    for (const char* name : {"GAME.ISO", "other.iso", "raw.bin", "README"}) zt::WriteBytes(folder / name, "x");
    FilePickRequest req;
    req.strFilter = "*.ISO|*.iso|*.bin|*.bin|*.img|*.img|所有文件|*.*||";
    req.dir = folder;
    const auto picker = ZOLT_MakeFileDialog(dlg.get(), req);
    picker->resize(640, 400);
    Settle(*picker);
    auto* view = picker->findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (view->model()->rowCount(view->rootIndex()) < 2 && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    Save(WithCaption(picker->grab(), *picker), "open-picker.png");
    picker->hide();

    const auto box = ZOLT_MakeMessageBox(dlg.get(), "成功创建补丁", "/home/user/patches/translation-v2-final.zopk",
                                         EBoxButtons::Ok);
    Settle(*box);
    Save(WithCaption(box->grab(), *box), "message-box.png");
    box->hide();

    const auto question =
        ZOLT_MakeMessageBox(dlg.get(), "撤销上一次操作?\r\nISO将恢复到该操作之前的状态", "", EBoxButtons::YesNo);
    Settle(*question);
    Save(WithCaption(question->grab(), *question), "undo-question.png");
    question->hide();

    {
        CQtBusy busy(dlg.get(), "正在导出...", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(CQtBusy::kShowAfterMs + 50));
        ASSERT_TRUE(busy.Update(1234567890ull, 4700000000ull));
        ASSERT_NE(busy.Dialog(), nullptr);
        Settle(*busy.Dialog());
        Save(WithCaption(busy.Dialog()->grab(), *busy.Dialog()), "progress.png");
    }

    // Files dragged over the list: the line at its foot says where they go.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / "raw.bin").string()))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg->List()->viewport(), &enter);
    ASSERT_TRUE(dlg->List()->DropHint()->isVisible());
    Save(WithCaption(dlg->grab(), *dlg), "drop-hint.png");
    QDragLeaveEvent leave;
    QApplication::sendEvent(dlg->List()->viewport(), &leave);
}

}  // namespace
