// The number box, the about box, the pickers and the start without a display, each on its own.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <thread>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "UiTestSupport.h"
#include "ui/qt/AboutBox.h"
#include "ui/qt/AppIcon.h"
#include "ui/qt/GamePanel.h"
#include "ui/logic/DisplayCheck.h"
#include "ui/qt/InputBox.h"
#include "ui/logic/Pickers.h"
#include "ui/qt/QtDialogHost.h"

namespace {

using uit::FakeHost;
namespace fs = std::filesystem;

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { uit::EnsureApp(); }
};

TEST_F(Widgets, InputBoxKeepsTheFieldsInStepWhileTyping) {
    CInputBox box("相对于文件的偏移", "输入相对于文件的偏移", 7, 100);
    box.show();
    auto* dec = box.findChild<QLineEdit*>("decEdit");
    auto* hex = box.findChild<QLineEdit*>("hexEdit");
    ASSERT_TRUE(dec && hex);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("相对于文件的偏移"));
    EXPECT_EQ(dec->text(), "7");
    EXPECT_EQ(hex->text(), "7");

    dec->clear();
    QTest::keyClicks(dec, "250");
    EXPECT_EQ(dec->text(), "100");
    EXPECT_EQ(hex->text(), "64");
    EXPECT_EQ(box.Value(), 100u);

    hex->clear();
    QTest::keyClicks(hex, "1f");
    EXPECT_EQ(hex->text(), "1F");
    EXPECT_EQ(dec->text(), "31");

    hex->setCursorPosition(1);
    QTest::keyClicks(hex, "G");
    EXPECT_EQ(hex->text(), "1F");
    EXPECT_EQ(hex->cursorPosition(), 1);
    EXPECT_EQ(box.Value(), 31u);
}

// The fields are labelled by what is asked and the maximum shows under them; a value typed above
// it is lowered with a word, not silently.
TEST_F(Widgets, InputBoxNamesWhatIsAskedAndShowsItsMaximum) {
    CInputBox box("扩容ISO", "输入要扩容LBA数", 0, 5000, ENumberKind::SectorCount);
    box.show();
    QStringList texts;
    for (const QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("十进制扇区数") && texts.contains("十六进制扇区数")) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains("十进制偏移")) << "a sector count is no offset";
    auto* limit = box.findChild<QLabel*>("limitLabel");
    auto* dec = box.findChild<QLineEdit*>("decEdit");
    ASSERT_TRUE(limit && dec);
    EXPECT_EQ(limit->text(), "最大 5000 (0x1388)");
    dec->clear();
    QTest::keyClicks(dec, "99999");
    EXPECT_EQ(dec->text(), "5000");
    EXPECT_EQ(limit->text(), "超过最大值 5000 (0x1388),已改为最大值");
}

TEST_F(Widgets, InputBoxFieldsRefuseTypingBeyondTheirLength) {
    CInputBox box("c", "p", 0, 0xFFFFFFFFu);
    auto* dec = box.findChild<QLineEdit*>("decEdit");
    auto* hex = box.findChild<QLineEdit*>("hexEdit");
    EXPECT_EQ(dec->maxLength(), 10);
    EXPECT_EQ(hex->maxLength(), 8);
}

TEST_F(Widgets, InputBoxOkAcceptsAndCancelRejects) {
    for (const char* button : {"okButton", "cancelButton"}) {
        CInputBox box("c", "p", 3, 10);
        box.show();
        auto* b = box.findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(box.result(), std::string(button) == "okButton" ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(box.Value(), 3u);
    }
}

AboutInfo SampleAbout() {
    AboutInfo info;
    info.strCaption = "关于本软件";
    info.strVersion = "ZOLT_UMD\r\nv2010.05.18.0";
    info.links = {{"项目说明 : ", "file:///tmp/README.md", "README.md"}, {"命令行说明 : ", "file:///tmp/guide.md", ""}};
    info.strCredit = "A (B)\r\nC";
    return info;
}

TEST_F(Widgets, AboutBoxShowsItsTextsAndOpensClickedLinks) {
    std::vector<QUrl> opened;
    CAboutBox box(SampleAbout(), nullptr, [&](const QUrl& url) { opened.push_back(url); });
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("关于本软件"));
    EXPECT_EQ(box.findChild<QLabel*>("versionLabel")->text(), QStringLiteral("ZOLT_UMD\nv2010.05.18.0"));
    EXPECT_EQ(box.findChild<QLabel*>("creditLabel")->text(), QStringLiteral("A (B)\nC"));
    EXPECT_FALSE(box.findChild<QLabel*>("aboutIcon")->pixmap().isNull());
    bool byFound = false;
    for (QLabel* l : box.findChildren<QLabel*>()) byFound |= l->text() == "Programmed by";
    EXPECT_TRUE(byFound);
    QLabel* links = box.findChild<QLabel*>("linksLabel");
    EXPECT_TRUE(links->text().contains("<a href=\"file:///tmp/README.md\">README.md</a>")) << "shown by its label";
    EXPECT_TRUE(links->text().contains("<a href=\"file:///tmp/guide.md\">file:///tmp/guide.md</a>"));

    emit links->linkActivated("file:///tmp/guide.md");
    emit links->linkActivated("");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("file:///tmp/guide.md"));
    EXPECT_TRUE(box.isVisible()) << "a link click leaves the box open";
}

TEST_F(Widgets, AboutBoxClosesOnEnterAndEscape) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        CAboutBox box(SampleAbout(), nullptr, [](const QUrl&) {});
        box.show();
        QTest::keyClick(&box, key);
        EXPECT_FALSE(box.isVisible()) << key;
    }
}

TEST_F(Widgets, AboutInfoLinksToShippedDocuments) {
    const AboutInfo info = ZOLT_MakeAboutInfo(fs::path(ZOLT_BUILD_DIR) / "src");
    EXPECT_EQ(info.strCaption, "关于本软件");
    EXPECT_EQ(info.strVersion, "ZOLT_UMD\r\nv2010.05.18.0");
    ASSERT_EQ(info.links.size(), 3u) << "the README and the licence are found above the test program";
    EXPECT_EQ(info.links[2].strText, "GPL-3.0-or-later");
    for (const AboutLink& link : info.links) {
        const QUrl url(QString::fromStdString(link.strUrl));
        EXPECT_TRUE(url.isLocalFile()) << link.strUrl;
        EXPECT_TRUE(fs::is_regular_file(url.toLocalFile().toStdString())) << link.strUrl;
    }
    EXPECT_NE(info.strCredit.find("\r\n"), std::string::npos);
}

// The Windows zip: README.txt and LICENCE.txt beside the program.
TEST_F(Widgets, AboutInfoFindsTheZipsTextReadme) {
    zt::TempDir dir;
    zt::WriteBytes(dir / "README.txt", "readme");
    zt::WriteBytes(dir / "LICENCE.txt", "licence");
    const AboutInfo info = ZOLT_MakeAboutInfo(dir.path());
    ASSERT_EQ(info.links.size(), 2u);
    EXPECT_EQ(info.links[0].strText, "README.txt");
    EXPECT_EQ(QUrl(QString::fromStdString(info.links[0].strUrl)).toLocalFile().toStdString(), (dir / "README.txt").string());
    EXPECT_EQ(info.links[1].strText, "GPL-3.0-or-later");
}

TEST_F(Widgets, BusyShowsCursorAtOnceAndProgressOnlyAfterHalfASecond) {
    QWidget owner;
    owner.show();
    for (bool cancellable : {false, true}) {
        {
            CQtBusy busy(&owner, "正在导出...", cancellable);
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            EXPECT_TRUE(busy.Update(10, 100));
            EXPECT_EQ(busy.Dialog(), nullptr) << "a quick operation shows no dialog";
            std::this_thread::sleep_for(std::chrono::milliseconds(CQtBusy::kShowAfterMs + 50));
            EXPECT_TRUE(busy.Update(2048, 4096));
            ASSERT_NE(busy.Dialog(), nullptr);
            EXPECT_TRUE(busy.Dialog()->labelText().contains("2,048 / 4,096 字节"))
                << busy.Dialog()->labelText().toStdString();
            EXPECT_EQ(busy.Dialog()->value(), 500);
            busy.Dialog()->cancel();
            EXPECT_EQ(busy.Update(4096, 4096), !cancellable);
            EXPECT_EQ(busy.Cancelled(), cancellable);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is restored";
    }
}

// With a larger system font the game panel still shows its title below the icon and its disc
// identifier whole, even when the window is at its smallest.
TEST_F(Widgets, GamePanelFitsItsTextsWithALargerFont) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(before.pointSize() * 2);
    QApplication::setFont(large);
    {
        CGamePanel panel;
        GamePanelData data;
        const std::string png = uit::MakePng(CGamePanel::kIconWidth, CGamePanel::kIconHeight, Qt::blue);
        data.icon.assign(png.begin(), png.end());
        data.strTitle = "勇者斗恶龙 怪兽篇 特别版";
        data.strDiscId = "ULJM-05047  版本 1.00";
        panel.Show(data);
        panel.resize(panel.width(), panel.minimumSizeHint().height());  // as at the smallest window
        panel.show();
        QApplication::processEvents();
        EXPECT_GE(panel.Title()->y(), panel.Icon()->geometry().bottom()) << "title over the icon";
        EXPECT_GE(panel.DiscId()->y(), panel.Title()->geometry().bottom()) << "disc id over the title";
        for (QLabel* label : {panel.Title(), panel.DiscId()}) {
            SCOPED_TRACE(label->objectName().toStdString());
            const int nNeeded = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), nNeeded) << "cut at the bottom";
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << "cut at the side";
            }
            EXPECT_LE(label->geometry().right(), panel.width());
        }
    }
    QApplication::setFont(before);
}

TEST(PickerFilter, WindowsFilterBecomesQtFilter) {
    const std::map<std::string, std::string> cases = {
        {"*.ISO|*.iso||", "*.ISO (*.iso *.ISO)"},
        {"*.*|*.*||", "*.* (*)"},  // every file, also one without a dot
        {"所有文件|*||", "所有文件 (*)"},
        {"*.zopk|*.zopk||", "*.zopk (*.zopk *.ZOPK)"},
        {"Images|*.iso;*.BIN|All|*.*||", "Images (*.iso *.ISO *.bin *.BIN);;All (*)"},
        {"Mixed|*.Iso;*.iso||", "Mixed (*.iso *.ISO)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ZOLT_QtFilter(in), out) << in;
}

TEST(Pickers, OpenPickerRemembersFolderAndNameAndForgetsPathOnCancel) {
    FakeHost host;
    CZOLTFileDialog_Open picker("*.ISO|*.iso||");
    EXPECT_TRUE(picker.GetPathName().empty());

    host.files = {fs::path("/data/games/a.iso"), std::nullopt};
    EXPECT_EQ(picker.DoModal(host), 1);
    EXPECT_EQ(picker.GetPathName(), fs::path("/data/games/a.iso"));
    EXPECT_EQ(picker.m_strFileName, "a.iso");

    picker.m_strTitle = "选择原版ISO...";
    EXPECT_EQ(picker.DoModal(host), 2);
    EXPECT_TRUE(picker.GetPathName().empty());
    EXPECT_EQ(picker.m_strFileName, "a.iso");

    ASSERT_EQ(host.fileRequests.size(), 2u);
    EXPECT_FALSE(host.fileRequests[0].bSave);
    EXPECT_EQ(host.fileRequests[0].strFilter, "*.ISO|*.iso||") << "the program's filter, as the views take it";
    EXPECT_TRUE(host.fileRequests[0].dir.empty());
    EXPECT_TRUE(host.fileRequests[0].name.empty());
    EXPECT_TRUE(host.fileRequests[0].strTitle.empty());
    EXPECT_EQ(host.fileRequests[1].dir, fs::path("/data/games"));
    EXPECT_EQ(host.fileRequests[1].name, "a.iso");
    EXPECT_EQ(host.fileRequests[1].strTitle, "选择原版ISO...");
}

TEST(Pickers, SavePickerAsksWithDefaultExtension) {
    FakeHost host;
    CZOLTFileDialog_Save picker("*.zopk|*.zopk||", "zopk");
    host.files = {fs::path("/out/p.zopk")};
    EXPECT_EQ(picker.DoModal(host), 1);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_TRUE(host.fileRequests[0].bSave);
    EXPECT_EQ(host.fileRequests[0].strDefExt, "zopk");
    EXPECT_EQ(picker.GetPathName(), fs::path("/out/p.zopk"));
}

TEST(Pickers, FolderPickerReportsCancelAsFalse) {
    FakeHost host;
    CZOLT_DirDlg dlg;
    dlg.m_strTitle = "输出路径...";
    host.folders = {fs::path("/out"), std::nullopt};
    fs::path out;
    EXPECT_TRUE(dlg.BrowseForFolder(host, out));
    EXPECT_EQ(out, fs::path("/out"));
    EXPECT_FALSE(dlg.BrowseForFolder(host, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(host.folderTitles, (std::vector<std::string>{"输出路径...", "输出路径..."}));
}

TEST(DisplayCheck, DecidesFromTheEnvironment) {
    struct Row {
        std::map<std::string, std::string> env;
        bool have;
    };
    const Row rows[] = {
        {{}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"DISPLAY", ""}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}}, false},
        {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
    };
    for (const Row& row : rows) {
        auto lookup = [&](const char* name) -> const char* {
            auto it = row.env.find(name);
            return it == row.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(ZOLT_HaveDisplay(lookup), row.have) << ::testing::PrintToString(row.env);
    }
}

TEST(DisplayCheck, ProgramWithoutDisplayPointsToTheConsoleMode) {
    const zt::CmdResult r = zt::RunCmd("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                       zt::ShellQuote(zt::ProgramPath().string()));
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zolt_umd --help"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace

namespace {

using uit::FakeHost;
namespace fs = std::filesystem;

class Boxes : public ::testing::Test {
protected:
    void SetUp() override { uit::EnsureApp(); }
    // Runs the event loop until done() holds or five seconds have passed.
    template <class F>
    static bool WaitFor(F done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST_F(Boxes, AboutBoxClosesOnEnterWhileALinkHasTheFocus) {
    std::vector<QUrl> opened;
    CAboutBox box(SampleAbout(), nullptr, [&](const QUrl& url) { opened.push_back(url); });
    box.show();
    QLabel* links = box.findChild<QLabel*>("linksLabel");
    links->setFocus();
    QTest::keyClick(links, Qt::Key_Tab);  // the first link takes the keyboard focus
    QTest::keyClick(links, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_TRUE(opened.empty()) << "Enter closes the box instead of opening the link";
}

// Qt's own texts (buttons, file dialog labels) are Chinese like the rest of the window.
TEST_F(Boxes, StandardDialogsSpeakChinese) {
    const auto box = ZOLT_MakeMessageBox(nullptr, "扩容成功", "", EBoxButtons::Ok);
    EXPECT_EQ(box->windowTitle(), "ZOLT_UMD");
    ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "确定");

    FilePickRequest req;
    req.strFilter = "*.ISO|*.iso||";
    const auto picker = ZOLT_MakeFileDialog(nullptr, req);
    QStringList labels;
    for (const QLabel* l : picker->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("查找范围：")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("文件名称(&N)：")) << labels.join('|').toStdString();
    QStringList buttons;
    for (const QPushButton* b : picker->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_TRUE(buttons.contains("取消")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("打开(&O)")) << buttons.join('|').toStdString();
}

// The file dialog itself shows what the filters say: every file under "all files" (also one
// without a dot) and images under *.ISO whatever the case of their extension.
TEST_F(Boxes, FileDialogFiltersShowWhatTheySay) {
    zt::TempDir dir;
    for (const char* name : {"README", "GAME.ISO", "other.iso", "notes.txt"}) zt::WriteBytes(dir / name, "x");
    struct Case {
        const char* filter;
        std::set<std::string> shown;
    };
    const Case cases[] = {
        {"所有文件|*.*||", {"README", "GAME.ISO", "other.iso", "notes.txt"}},
        {"*.ISO|*.iso||", {"GAME.ISO", "other.iso"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        FilePickRequest req;
        req.strFilter = c.filter;
        req.dir = dir.path();
        const auto picker = ZOLT_MakeFileDialog(nullptr, req);
        picker->show();
        auto* view = picker->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        std::set<std::string> shown;
        auto listed = [&] {
            shown.clear();
            QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(view->rootIndex()); ++i)
                shown.insert(model->index(i, 0, view->rootIndex()).data().toString().toStdString());
            return shown == c.shown;
        };
        EXPECT_TRUE(WaitFor(listed)) << ::testing::PrintToString(shown);
    }
}

// The detail view of the file dialog: the size, type and date of a folder and a file are in
// Chinese, and every column is wide enough for what it shows when the dialog opens.
TEST_F(Boxes, FileDialogDetailsSpeakChineseAndFit) {
    zt::TempDir dir;
    fs::create_directory(dir / "存档");
    zt::WriteBytes(dir / "GAME.ISO", std::string(75, 'x'));
    FilePickRequest req;
    req.strFilter = "所有文件|*.*||";
    req.dir = dir.path();
    const auto picker = ZOLT_MakeFileDialog(nullptr, req);
    picker->setViewMode(QFileDialog::Detail);
    picker->show();
    auto* view = picker->findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    std::map<std::string, QStringList> rows;
    auto listed = [&] {
        rows.clear();
        QAbstractItemModel* model = view->model();
        for (int i = 0; i < model->rowCount(view->rootIndex()); ++i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c) cells << model->index(i, c, view->rootIndex()).data().toString();
            rows[cells.front().toStdString()] = cells;
        }
        return rows.size() == 2 && !rows["GAME.ISO"][3].isEmpty();
    };
    ASSERT_TRUE(WaitFor(listed));
    const QString all = rows["存档"].join('|') + "|" + rows["GAME.ISO"].join('|');
    for (const char* english : {"Folder", "bytes", "File", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                "Sep", "Oct", "Nov", "Dec"})
        EXPECT_FALSE(all.contains(english)) << english << " in " << all.toStdString();
    EXPECT_EQ(rows["存档"][2], "文件夹");
    EXPECT_EQ(rows["GAME.ISO"][1], "75 字节");
    QApplication::processEvents();
    // Each cell needs what its delegate asks for (text, icon and the style's margins).
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    QAbstractItemModel* model = view->model();
    for (int c = 0; c < 4; ++c) {
        int nWidest = 0;
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex cell = model->index(r, c, view->rootIndex());
            nWidest = std::max(nWidest, view->itemDelegateForIndex(cell)->sizeHint(option, cell).width());
        }
        EXPECT_GE(view->header()->sectionSize(c), nWidest) << "column " << c << " cut off";
    }
}

// The caption (often a file's path) is not cut by a box narrower than it.
TEST_F(Boxes, MessageBoxIsWideEnoughForItsCaption) {
    const std::string caption = "/tmp/zolt_test_abcdef/some/deeper/folder/with/a/long/name/translation.zopk";
    const auto box = ZOLT_MakeMessageBox(nullptr, "成功创建补丁", caption, EBoxButtons::Ok);
    box->show();
    QApplication::processEvents();
    QFont bold = box->font();
    bold.setBold(true);
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(QString::fromStdString(caption)) + 100);
    const auto question = ZOLT_MakeMessageBox(nullptr, "制作补丁时，是否要检验原版文件的CRC32", "", EBoxButtons::YesNoCancel);
    question->show();
    QApplication::processEvents();
    EXPECT_GE(question->width(), QFontMetrics(bold).horizontalAdvance("ZOLT_UMD") + 100);
    EXPECT_EQ(question->button(QMessageBox::Yes)->text(), "是");
}

TEST_F(Boxes, InputBoxOpensWithItsValueSelectedSoTypingReplacesIt) {
    CInputBox box("相对于文件的偏移", "输入相对于文件的偏移", 4096, 100000);
    box.show();
    QApplication::processEvents();
    auto* dec = box.findChild<QLineEdit*>("decEdit");
    EXPECT_TRUE(dec->hasFocus() || !QApplication::focusWidget());
    EXPECT_EQ(dec->selectedText(), "4096");
    QTest::keyClicks(dec, "77");
    EXPECT_EQ(dec->text(), "77");
    EXPECT_EQ(box.Value(), 77u);
}

// The progress dialog: a captioned window centred over the main window, as wide at the end as
// at the start.
TEST_F(Boxes, ProgressDialogIsCentredOverTheWindowAndKeepsItsWidth) {
    QWidget owner;
    owner.setGeometry(300, 200, 700, 500);
    owner.show();
    QApplication::processEvents();
    CQtBusy busy(&owner, "正在导出...", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(CQtBusy::kShowAfterMs + 50));
    EXPECT_TRUE(busy.Update(1, 40000000000ull));
    QProgressDialog* dialog = busy.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(dialog->windowTitle(), "ZOLT_UMD");
    const QPoint offset = dialog->geometry().center() - owner.geometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    const int width = dialog->width();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(busy.Update(39999999999ull, 40000000000ull));
    EXPECT_TRUE(dialog->labelText().contains("39,999,999,999 / 40,000,000,000 字节"));
    EXPECT_EQ(dialog->width(), width);
}

// A closed picker must not stay on screen while the work runs: the window repaints first.
TEST_F(Boxes, BusyLetsTheWindowRepaintBeforeTheWorkStarts) {
    class Counting : public QWidget {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    Counting window;
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    window.update();  // what a closing picker leaves: a part of the window to paint again
    const int before = window.paints;
    CQtBusy busy(&window, "正在导出...", false);
    EXPECT_GT(window.paints, before);
}

// cmake --install puts the program, the README and its pictures where the about box finds
// them from the installed program's folder, whatever the prefix.
TEST_F(Boxes, InstalledProgramFindsItsDocuments) {
    zt::TempDir prefix;
    const zt::CmdResult r = zt::RunCmd("cmake --install " + zt::ShellQuote(ZOLT_BUILD_DIR) + " --prefix " +
                                       zt::ShellQuote(prefix.path().string()) + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    const fs::path bin = prefix / "bin" / "zolt_umd";
    const fs::path doc = prefix / "share" / "doc" / "zolt-umd";
    ASSERT_TRUE(fs::is_regular_file(bin));
    EXPECT_EQ(zt::ReadBytes(doc / "README.md"), zt::ReadBytes(fs::path(ZOLT_SOURCE_DIR) / "README.md"));
    for (const auto& e : fs::directory_iterator(fs::path(ZOLT_SOURCE_DIR) / "docs")) {
        if (e.path().extension() == ".png") {
            EXPECT_TRUE(fs::is_regular_file(doc / "docs" / e.path().filename()));
        }
    }
    EXPECT_EQ(zt::RunCmd(zt::ShellQuote(bin.string()) + " help").code, 0) << "the installed program runs";

    const AboutInfo info = ZOLT_MakeAboutInfo(prefix / "bin");
    ASSERT_EQ(info.links.size(), 2u);
    EXPECT_EQ(QUrl(QString::fromStdString(info.links[0].strUrl)).toLocalFile().toStdString(),
              (doc / "README.md").string());
    EXPECT_EQ(QUrl(QString::fromStdString(info.links[1].strUrl)).fragment(), "command-line");
}

}  // namespace
