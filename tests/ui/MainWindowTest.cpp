// The main window: start state, opening, browsing, status texts, drop import, keys, closing.
#include <algorithm>
#include <map>
#include <set>

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "tool/ZOLT_MessageText.h"
#include "WindowFixture.h"

namespace {

using namespace uit;

// What the independent reader lists directly inside folder dir ("" for the root).
struct Expected {
    std::map<std::string, zt::IsoItem> entries;
    int dirs = 0, files = 0;
};
Expected ListedBy(const fs::path& image, const std::string& dir) {
    Expected e;
    for (const zt::IsoItem& item : zt::IndependentList(image)) {
        const size_t slash = item.path.rfind('/');
        if (item.path.substr(0, slash) != dir) continue;
        e.entries[item.path.substr(slash + 1)] = item;
        ++(item.dir ? e.dirs : e.files);
    }
    return e;
}

void ExpectRowsMatch(const FakeView& view, const Expected& e) {
    ASSERT_EQ(view.rows.size(), e.entries.size());
    for (const ListRow& row : view.rows) {
        auto it = e.entries.find(row.strName);
        ASSERT_NE(it, e.entries.end()) << row.strName;
        const zt::IsoItem& item = it->second;
        EXPECT_EQ(row.bDir, item.dir) << row.strName;
        EXPECT_EQ(row.strLba, item.dir ? "" : std::to_string(item.lba)) << row.strName;
        EXPECT_EQ(row.strSize, item.dir ? "" : std::to_string(item.size)) << row.strName;
    }
}

void ExpectRowsMatch(const QTreeWidget& list, const Expected& e) {
    ASSERT_EQ(list.topLevelItemCount(), int(e.entries.size()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list.topLevelItem(i);
        const std::string name = row->text(0).toStdString();
        auto it = e.entries.find(name);
        ASSERT_NE(it, e.entries.end()) << name;
        const zt::IsoItem& item = it->second;
        EXPECT_EQ(row->data(0, Qt::UserRole).toInt(), item.dir ? 0 : 1) << name;
        EXPECT_FALSE(row->icon(0).isNull()) << name;
        EXPECT_EQ(row->text(1).toStdString(), item.dir ? "" : std::to_string(item.lba)) << name;
        EXPECT_EQ(row->text(2).toStdString(), item.dir ? "" : std::to_string(item.size)) << name;
    }
}

struct ControlState {
    bool list, up, expand, apply, create;
};

class MainWindow : public WindowTest {
protected:
    void ExpectControls(const ControlState& s) const {
        EXPECT_EQ(Enabled(EControl::List), s.list);
        EXPECT_EQ(Enabled(EControl::Up), s.up);
        EXPECT_EQ(Enabled(EControl::Expand), s.expand);
        EXPECT_EQ(Enabled(EControl::ApplyPatch), s.apply);
        EXPECT_EQ(Enabled(EControl::CreatePatch), s.create);
        EXPECT_TRUE(Enabled(EControl::Open));
        EXPECT_TRUE(Enabled(EControl::About));
    }
};

TEST_F(MainWindow, StartsWithoutImage) {
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0");
    ExpectControls({false, false, false, false, false});
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(PathText(), "");
    EXPECT_FALSE(view.gameShown);
    EXPECT_FALSE(view.barShown);
}

// The Qt view shows what the logic decides: its controls follow the image.
TEST_F(QtWindowTest, QtViewShowsHeadersIconsAndControlStates) {
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0");
    EXPECT_EQ(dlg->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg->List()->isEnabled());
    EXPECT_FALSE(Button("expandButton")->isEnabled());
    EXPECT_TRUE(Button("openButton")->isEnabled());
    EXPECT_EQ(dlg->List()->headerItem()->text(0), "文件名");
    EXPECT_EQ(dlg->List()->headerItem()->text(1), "LBA");
    EXPECT_EQ(dlg->List()->headerItem()->text(2), "大小(字节)");
    OpenGood(image);
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [写模式] - work.iso");
    EXPECT_EQ(dlg->findChild<QLineEdit*>("pathEdit")->toolTip().toStdString(), image.string());
    for (const char* name : {"upButton", "expandButton", "applyPatchButton", "createPatchButton"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    ExpectRowsMatch(*dlg->List(), ListedBy(image, ""));
    EXPECT_EQ(Status(), Shown(ExpectedStatus(2, 5, IndependentSpace(image))));
}

TEST_F(MainWindow, OpensWritableImageAndShowsRootWithFigures) {
    OpenGood(image);
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [写模式] - work.iso");
    EXPECT_EQ(view.pathToolTip, image.string());
    ExpectControls({true, true, true, true, true});
    EXPECT_TRUE(host.messages.empty());
    const Expected root = ListedBy(image, "");
    ExpectRowsMatch(view, root);
    EXPECT_EQ(root.dirs, 2);
    EXPECT_EQ(root.files, 5);
    const Space space = IndependentSpace(image);
    EXPECT_GT(space.free, 0u) << "genisoimage pads the image, so the figures are not all zero";
    EXPECT_EQ(Status(), Shown(ExpectedStatus(root.dirs, root.files, space)));
    EXPECT_EQ(PathText(), "");
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_EQ(host.fileRequests[0].strFilter, kImageFilter) << "*.ISO first, then raw images and all files";
}

TEST_F(MainWindow, OpensImageThatCannotBeWrittenReadOnly) {
    ReadOnlyHold hold(image);
    OpenGood(image);
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [只读模式] - work.iso");
    ExpectControls({true, true, false, false, true});
    ExpectRowsMatch(view, ListedBy(image, ""));
    EXPECT_FALSE(view.dropAccepts);
    EXPECT_EQ(view.dropHint, "只读模式,不能导入");
}

// A file that does not open leaves the image that was open as it was shown: the user loses
// neither the image nor the folder on a wrong pick. Opening the open image again reopens it.
TEST_F(MainWindow, InvalidFileAfterGoodImageKeepsTheGoodOne) {
    OpenGood(image);
    Activate("PSP_GAME");
    const auto rows = view.rows;
    const fs::path bogus = tmp / "bogus.iso";
    zt::WriteBytes(bogus, std::string(40000, 'x'));
    OpenByButton(bogus);
    ASSERT_EQ(host.messages.size(), 1u);
    // The box says why without the core's source file and line.
    EXPECT_EQ(host.messages[0].text, ZOLT_ForUser(dlg->Tool().GetErrorText()));
    EXPECT_NE(dlg->Tool().GetErrorText().find("\r\nline: "), std::string::npos);
    EXPECT_EQ(host.messages[0].text.find("line: "), std::string::npos) << host.messages[0].text;
    EXPECT_EQ(host.messages[0].text.rfind(bogus.string() + "\r\n\r\n", 0), 0u) << host.messages[0].text;
    EXPECT_TRUE(host.messages[0].caption.empty()) << "the application's name is the caption";
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [写模式] - work.iso");
    ExpectControls({true, true, true, true, true});
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
    EXPECT_EQ(view.rows.size(), rows.size());
    // The image is still held: another program cannot open it for writing.
    CZOLT_File other;
    EXPECT_FALSE(other.OpenFile(image, 3, 3, true));

    OpenByButton(image);
    EXPECT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(dlg->IsoDir(), "");
}

TEST_F(MainWindow, CancelledPickerKeepsImageAndFolder) {
    OpenGood(image);
    Activate("PSP_GAME");
    host.files.push_back(std::nullopt);
    dlg->OnOpen();
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
    EXPECT_EQ(host.fileRequests.back().dir, image.parent_path()) << "the picker offers the last choice";
    EXPECT_EQ(host.fileRequests.back().name, image.filename().string());
}

TEST_F(MainWindow, EntersFoldersByDoubleClickAndLeavesWithUp) {
    OpenGood(image);
    const Space space = IndependentSpace(image);
    Activate("PSP_GAME");
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
    EXPECT_EQ(PathText(), "/PSP_GAME");
    EXPECT_EQ(view.dropHint, "导入到 /PSP_GAME") << "a drag shows the folder the files go into";
    const Expected game = ListedBy(image, "/PSP_GAME");
    ExpectRowsMatch(view, game);
    EXPECT_EQ(Status(), Shown(ExpectedStatus(game.dirs, game.files, space)));

    Activate("SYSDIR");
    EXPECT_EQ(PathText(), "/PSP_GAME/SYSDIR");
    ExpectRowsMatch(view, ListedBy(image, "/PSP_GAME/SYSDIR"));
    Activate("EBOOT.BIN");  // a file: nothing happens
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME/SYSDIR");

    dlg->OnUp();
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
    dlg->OnUp();
    EXPECT_EQ(dlg->IsoDir(), "");
    EXPECT_EQ(PathText(), "");
    dlg->OnUp();
    EXPECT_EQ(dlg->IsoDir(), "");
    ExpectRowsMatch(view, ListedBy(image, ""));

    Activate("EMPTYDIR");
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(Status(), Shown(ExpectedStatus(0, 0, space)));
}

TEST_F(QtWindowTest, EnterAndEscapeDoNotCloseButCloseBoxDoesAndClosesImage) {
    OpenGood(image);
    dlg->show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(dlg.get(), key);
        QTest::keyClick(dlg->List(), key);
        EXPECT_TRUE(dlg->isVisible()) << key;
    }
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Tool().IsImageOpen());
    CZOLT_File other;
    EXPECT_TRUE(other.OpenFile(image, 3, 3, true)) << "the image file was released";
}

// Tabbing into the status box shows where the focus went (a caret) and lets the keyboard
// select its text to copy it.
TEST_F(QtWindowTest, StatusBoxTakesTheKeyboardVisibly) {
    OpenGood(image);
    dlg->show();
    auto* log = dlg->findChild<QPlainTextEdit*>("logEdit");
    ASSERT_NE(log, nullptr);
    log->setFocus();
    QApplication::processEvents();
    QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_End, Qt::ShiftModifier);
    const std::string firstLine = Status().substr(0, Status().find('\n'));
    ASSERT_FALSE(firstLine.empty());
    EXPECT_EQ(log->textCursor().selectedText().toStdString(), firstLine);
}

// The status box shows each of its lines whole: the figures' three lines and the last
// command's result under them, and a fifth line where the logic adds one.
TEST_F(QtWindowTest, StatusBoxShowsEveryLineWhole) {
    OpenGood(image);
    dlg->show();
    auto* log = dlg->findChild<QPlainTextEdit*>("logEdit");
    ASSERT_NE(log, nullptr);
    for (int lines : {4, 5}) {
        std::string text = "文件夹 1 , 文件 1";
        for (int i = 1; i < lines; ++i) text += "\r\n第 " + std::to_string(i + 1) + " 行";
        dlg->SetStatusText(text);
        QApplication::processEvents();
        const int needed = lines * log->fontMetrics().lineSpacing() + 2 * int(log->document()->documentMargin());
        EXPECT_GE(log->viewport()->height(), needed) << lines << " lines";
        EXPECT_EQ(log->verticalScrollBar()->maximum(), 0) << lines << " lines: none scrolled out of sight";
    }
}

// What the list showed while files were dragged over it.
struct DragSeen {
    bool moveAccepted = false;
    bool hintShown = false;
    std::string hint;
    bool hintAfter = true;  // still shown after the drop or the leave
};

// Sends what a file manager sends when files are dragged over the list and dropped (or, with
// drop false, taken away again).
DragSeen DropOn(CQtUmdWindow& dlg, const std::vector<fs::path>& paths, bool drop = true) {
    dlg.show();
    QApplication::processEvents();
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    mime.setUrls(urls);
    QWidget* target = dlg.List()->viewport();
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    DragSeen seen;
    seen.moveAccepted = move.isAccepted();
    const QLabel* hint = dlg.List()->DropHint();
    seen.hintShown = hint->isVisible();
    seen.hint = hint->text().toStdString();
    if (drop && seen.moveAccepted) {
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }
    seen.hintAfter = hint->isVisible();
    return seen;
}

TEST_F(QtWindowTest, DroppedFilesAndFoldersAreImportedIntoCurrentFolder) {
    OpenGood(image);
    Activate(*dlg, "PSP_GAME");
    const fs::path src = tmp / "src";
    zt::WriteTree(
        src,
        {{"NEW1.BIN", zt::RandomBytes(3000, 1)}, {"PACK", "", true}, {"PACK/INNER.DAT", zt::RandomBytes(5000, 2)}});
    host.answers.push_back(EAnswer::Yes);  // the question with the plan
    const DragSeen seen = DropOn(*dlg, {src / "NEW1.BIN", src / "PACK"});
    EXPECT_TRUE(seen.moveAccepted);
    EXPECT_TRUE(seen.hintShown) << "the drag shows where the files go";
    EXPECT_EQ(seen.hint, "导入到 /PSP_GAME");
    EXPECT_FALSE(seen.hintAfter);
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_EQ(host.busyLabels.size(), 3u) << "open, the plan and the import each show they are busy";
    EXPECT_EQ(host.busyOpen, 0);
    EXPECT_NE(FindRow(*dlg->List(), "NEW1.BIN"), nullptr);
    EXPECT_NE(FindRow(*dlg->List(), "PACK"), nullptr);
    EXPECT_EQ(zt::IndependentRead(image, "/PSP_GAME/NEW1.BIN"), zt::ReadBytes(src / "NEW1.BIN"));
    EXPECT_EQ(zt::IndependentRead(image, "/PSP_GAME/PACK/INNER.DAT"), zt::ReadBytes(src / "PACK/INNER.DAT"));
    // Figures and list follow the import.
    ExpectRowsMatch(*dlg->List(), ListedBy(image, "/PSP_GAME"));
    const Expected game = ListedBy(image, "/PSP_GAME");
    // The figures, then what was done.
    EXPECT_EQ(Status(),
              Shown(ExpectedStatus(game.dirs, game.files, IndependentSpace(image)) + "\r\n已导入 2 项到 /PSP_GAME"));
}

// The plan of the whole drop fails at the bad name: the reason is shown, no question is asked
// and none of the files is written.
TEST_F(MainWindow, DropWithAFailingFileWritesNothing) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    const fs::path src = tmp / "src";
    zt::WriteTree(src, {{"GOOD.BIN", "good"}, {"bad name.bin", "bad"}, {"THIRD.BIN", "third"}});
    dlg->OnDropFiles({src / "GOOD.BIN", src / "bad name.bin", src / "THIRD.BIN"});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "bad name.bin\r\n文件名只能用 字母 数字 点 下划线");
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    std::set<std::string> paths;
    for (const zt::IsoItem& item : zt::IndependentList(image)) paths.insert(item.path);
    EXPECT_FALSE(paths.count("/GOOD.BIN"));
    EXPECT_FALSE(Listed("GOOD.BIN"));
}

TEST_F(QtWindowTest, DropOnReadOnlyImageIsRefusedVisibly) {
    ReadOnlyHold hold(image);
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    const fs::path src = tmp / "src";
    zt::WriteTree(src, {{"GOOD.BIN", "good"}});
    const DragSeen seen = DropOn(*dlg, {src / "GOOD.BIN"}, false);
    EXPECT_FALSE(seen.moveAccepted) << "the platform shows its no-drop cursor";
    EXPECT_TRUE(seen.hintShown);
    EXPECT_EQ(seen.hint, "只读模式,不能导入");
    EXPECT_FALSE(seen.hintAfter) << "the hint goes when the drag leaves";
    EXPECT_TRUE(host.messages.empty());
    // A drop that arrives all the same says why nothing happens.
    dlg->Logic().OnDropFiles({src / "GOOD.BIN"});
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"没有写权限"});
    EXPECT_EQ(zt::ReadBytes(image), before);
    EXPECT_EQ(FindRow(*dlg->List(), "GOOD.BIN"), nullptr);
}

TEST_F(MainWindow, AboutButtonShowsTheAboutBox) {
    dlg->OnAbout();
    ASSERT_EQ(host.abouts.size(), 1u);
    EXPECT_EQ(host.abouts[0].strCaption, "关于本软件");
    EXPECT_EQ(host.abouts[0].strVersion, "ZOLT_UMD\r\nv2010.05.18.0");
    EXPECT_EQ(host.abouts[0].links.size(), 3u) << "the documents above the build's program folder";
}

}  // namespace

namespace {

using namespace uit;

TEST_F(QtWindowTest, ListDrawsGridLinesAndSelectsWholeRows) {
    OpenGood(image);
    dlg->resize(720, 460);
    dlg->show();
    QApplication::processEvents();
    QTreeWidget* list = dlg->List();
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    const QImage shot = list->viewport()->grab().toImage();
    // Compared as drawn: the palette's colour holds more bits than a pixel.
    const QRgb grid = list->palette().color(QPalette::Mid).rgb();
    // The line under the first row and the line closing the first column, away from any text.
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    const int columnEnd = list->columnWidth(0) - 1;
    EXPECT_EQ(shot.pixel(columnEnd + 30, first.bottom()), grid);
    EXPECT_EQ(shot.pixel(columnEnd, first.center().y()), grid);
    EXPECT_NE(shot.pixel(columnEnd + 30, first.center().y()), grid) << "not a filled row";
}

TEST_F(QtWindowTest, SelectionSurvivesRefreshAndUpSelectsTheFolderLeft) {
    OpenGood(image);
    SelectRows(*dlg->List(), {"F1.BIN", "F2048.BIN"});
    dlg->Logic().RefreshSpace();
    std::vector<std::string> selected;
    for (QTreeWidgetItem* row : dlg->List()->selectedItems()) selected.push_back(row->text(0).toStdString());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"F1.BIN", "F2048.BIN"}));

    Activate(*dlg, "PSP_GAME");
    EXPECT_TRUE(dlg->List()->selectedItems().isEmpty()) << "a new folder starts unselected";
    Activate(*dlg, "USRDIR");
    QTest::mouseClick(Button("upButton"), Qt::LeftButton);
    ASSERT_EQ(dlg->List()->selectedItems().size(), 1);
    EXPECT_EQ(dlg->List()->selectedItems()[0]->text(0), "USRDIR");
    EXPECT_EQ(dlg->List()->currentItem()->text(0), "USRDIR");
}

TEST_F(QtWindowTest, KeysGoUpUndoAndOpenTheContextMenu) {
    OpenGood(image);
    dlg->show();
    dlg->activateWindow();  // the keys belong to the window the user works in
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    struct Case {
        const char* what;
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"Backspace in the list", dlg->List(), Qt::Key_Backspace, Qt::NoModifier},
        {"Alt+Up in the list", dlg->List(), Qt::Key_Up, Qt::AltModifier},
        {"Backspace on a button", Button("openButton"), Qt::Key_Backspace, Qt::NoModifier},
        {"Alt+Up on a button", Button("openButton"), Qt::Key_Up, Qt::AltModifier},
        {"Backspace in the path line", dlg->findChild<QLineEdit*>("pathEdit"), Qt::Key_Backspace, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Activate(*dlg, "PSP_GAME");
        Activate(*dlg, "SYSDIR");
        QTest::keyClick(c.target, c.key, c.mods);
        EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
        ASSERT_NE(dlg->List()->currentItem(), nullptr);
        EXPECT_EQ(dlg->List()->currentItem()->text(0), "SYSDIR");
        QTest::mouseClick(Button("upButton"), Qt::LeftButton);
    }
    // Shift+F10 and the menu key open the context menu for the selected row.
    for (Qt::Key key : {Qt::Key_F10, Qt::Key_Menu}) {
        SelectRows(*dlg->List(), {"F1.BIN"});
        host.menuChoices.push_back("");
        QTest::keyClick(dlg->List(), key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    }
    ASSERT_EQ(host.menus.size(), 2u);
    EXPECT_EQ(host.menus[0].title, "单文件");
    EXPECT_EQ(host.menus[1].title, "单文件");
    // Ctrl+Z reaches the undo command (nothing to undo on a fresh copy).
    QTest::keyClick(dlg->List(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"没有可撤销的操作"});
    // Ctrl+I and Ctrl+Shift+I open the import pickers (cancelled here).
    host.files.push_back(std::nullopt);
    QTest::keyClick(dlg->List(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_FALSE(host.fileRequests.empty());
    EXPECT_EQ(host.fileRequests.back().strTitle, "导入文件...");
    host.folders.push_back(std::nullopt);
    QTest::keyClick(dlg->List(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_FALSE(host.folderTitles.empty());
    EXPECT_EQ(host.folderTitles.back(), "导入文件夹...");
}

}  // namespace
