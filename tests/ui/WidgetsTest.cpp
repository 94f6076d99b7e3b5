// The number box, the about box, the pickers and the start without a display, each on its own.
#include <gtest/gtest.h>

#include <map>

#include <thread>

#include <QApplication>
#include <QDialog>
#include <QProgressDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "UiTestSupport.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/DisplayCheck.h"
#include "ui/InputBox.h"
#include "ui/Pickers.h"
#include "ui/QtDialogHost.h"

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
    info.icon = ZOLT_AppIcon();
    info.strCaption = "关于本软件";
    info.strVersion = "ZOLT_UMD\r\nv2010.05.18.0";
    info.links = {{"项目说明 : ", "file:///tmp/README.md"}, {"命令行说明 : ", "file:///tmp/guide.md"}};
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
    const AboutInfo info = ZOLT_MakeAboutInfo(ZOLT_AppIcon());
    EXPECT_EQ(info.strCaption, "关于本软件");
    EXPECT_EQ(info.strVersion, "ZOLT_UMD\r\nv2010.05.18.0");
    ASSERT_EQ(info.links.size(), 2u) << "the README is found above the test program";
    for (const AboutLink& link : info.links) {
        const QUrl url(QString::fromStdString(link.strUrl));
        EXPECT_TRUE(url.isLocalFile()) << link.strUrl;
        EXPECT_TRUE(fs::is_regular_file(url.toLocalFile().toStdString())) << link.strUrl;
    }
    EXPECT_NE(info.strCredit.find("\r\n"), std::string::npos);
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
            EXPECT_TRUE(busy.Dialog()->labelText().contains("2048 / 4096 字节"))
                << busy.Dialog()->labelText().toStdString();
            EXPECT_EQ(busy.Dialog()->value(), 500);
            busy.Dialog()->cancel();
            EXPECT_EQ(busy.Update(4096, 4096), !cancellable);
            EXPECT_EQ(busy.Cancelled(), cancellable);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is restored";
    }
}

TEST(PickerFilter, WindowsFilterBecomesQtFilter) {
    const std::map<std::string, std::string> cases = {
        {"*.ISO|*.iso||", "*.ISO (*.iso)"},
        {"*.*|*.*||", "*.* (*.*)"},
        {"*.zopk|*.zopk||", "*.zopk (*.zopk)"},
        {"Images|*.iso;*.bin|All|*.*||", "Images (*.iso *.bin);;All (*.*)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ZOLT_QtFilter(in), out) << in;
}

TEST(Pickers, OpenPickerRemembersFolderAndNameAndForgetsPathOnCancel) {
    FakeHost host;
    CZOLTFileDialog_Open picker("*.ISO|*.iso||");
    EXPECT_TRUE(picker.GetPathName().empty());

    host.files = {fs::path("/data/games/a.iso"), std::nullopt};
    EXPECT_EQ(picker.DoModal(host, nullptr), 1);
    EXPECT_EQ(picker.GetPathName(), fs::path("/data/games/a.iso"));
    EXPECT_EQ(picker.m_strFileName, "a.iso");

    picker.m_strTitle = "选择原版ISO...";
    EXPECT_EQ(picker.DoModal(host, nullptr), 2);
    EXPECT_TRUE(picker.GetPathName().empty());
    EXPECT_EQ(picker.m_strFileName, "a.iso");

    ASSERT_EQ(host.fileRequests.size(), 2u);
    EXPECT_FALSE(host.fileRequests[0].bSave);
    EXPECT_EQ(host.fileRequests[0].strFilter, "*.ISO (*.iso)");
    EXPECT_TRUE(host.fileRequests[0].initial.empty());
    EXPECT_TRUE(host.fileRequests[0].strTitle.empty());
    EXPECT_EQ(host.fileRequests[1].initial, fs::path("/data/games/a.iso"));
    EXPECT_EQ(host.fileRequests[1].strTitle, "选择原版ISO...");
}

TEST(Pickers, SavePickerAsksWithDefaultExtension) {
    FakeHost host;
    CZOLTFileDialog_Save picker("*.zopk|*.zopk||", "zopk");
    host.files = {fs::path("/out/p.zopk")};
    EXPECT_EQ(picker.DoModal(host, nullptr), 1);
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
    EXPECT_TRUE(dlg.BrowseForFolder(host, nullptr, out));
    EXPECT_EQ(out, fs::path("/out"));
    EXPECT_FALSE(dlg.BrowseForFolder(host, nullptr, out));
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
