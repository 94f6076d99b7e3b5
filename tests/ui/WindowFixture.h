#pragma once
// The window over a fresh copy of the sample image, with a scripted host: WindowTest drives the
// window logic through a scripted view (what every view shares), QtWindowTest the Qt view.
#include <memory>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/logic/UmdDlg.h"
#include "ui/qt/FileList.h"
#include "ui/qt/QtText.h"
#include "ui/qt/QtUmdWindow.h"

namespace uit {

// The image pickers' filter as the program writes it.
inline const std::string kImageFilter = "*.ISO|*.iso|*.bin|*.bin|*.img|*.img|*.cso|*.cso|*.zso|*.zso|*.dax|*.dax|所有文件|*.*||";

class ImageTest : public ::testing::Test {
protected:
    // A fresh copy of the sample image (built once per test folder).
    fs::path CopySample(const std::string& name, int mode = 0) {
        const fs::path built = zt::MakeSampleIso(tmp / "fixture", mode);
        const fs::path copy = tmp / name;
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    fs::path TreeFile(const std::string& rel) const { return tmp / "fixture" / "tree" / rel; }

    zt::TempDir tmp;
    FakeHost host;
    fs::path image;
};

class WindowTest : public ImageTest {
protected:
    void SetUp() override {
        image = CopySample("work.iso");
        dlg = std::make_unique<CZOLT_UMDDlg>(host, view, fs::path(ZOLT_BUILD_DIR) / "src");
        dlg->Init();
    }

    bool Enabled(EControl c) const {
        const auto it = view.enabled.find(c);
        return it != view.enabled.end() && it->second;
    }
    const std::string& Status() const { return view.status; }
    const std::string& PathText() const { return view.pathText; }
    const std::string& Title() const { return view.title; }
    std::vector<std::string> Rows() const { return view.Names(); }
    bool Listed(const std::string& name) const { return view.IndexOf(name) >= 0; }
    // Selects the rows as a user does; the logic hears of it.
    void Select(const std::vector<std::string>& names) {
        view.Select(names);
        dlg->OnSelectionChanged();
    }
    // Double-clicks a row.
    void Activate(const std::string& name) {
        const int i = view.IndexOf(name);
        ASSERT_GE(i, 0) << name << " is not listed";
        dlg->OnItemActivated(size_t(i));
    }
    void RightClick() { dlg->OnContextMenu({5, 5}); }
    // Runs a menu item on the named rows.
    void Command(const std::vector<std::string>& rows, const std::string& item) {
        Select(rows);
        host.menuChoices.push_back(item);
        RightClick();
    }
    // Opens through the button, as a user does.
    void OpenByButton(const fs::path& path) {
        host.files.push_back(path);
        dlg->OnOpen();
    }
    void OpenGood(const fs::path& path) {
        OpenByButton(path);
        ASSERT_TRUE(dlg->Tool().IsImageOpen()) << ::testing::PrintToString(host.MessageTexts());
    }
    // Status text as the logic gives it ("\r\n" between lines).
    static std::string Shown(const std::string& s) { return s; }

    FakeView view;
    std::unique_ptr<CZOLT_UMDDlg> dlg;
};

class QtWindowTest : public ImageTest {
protected:
    void SetUp() override {
        EnsureApp();
        image = CopySample("work.iso");
        dlg = std::make_unique<CQtUmdWindow>(host);
    }

    QPushButton* Button(const char* name) const { return dlg->findChild<QPushButton*>(name); }
    std::string Status() const { return dlg->findChild<QPlainTextEdit*>("logEdit")->toPlainText().toStdString(); }
    std::string PathText() const { return dlg->findChild<QLineEdit*>("pathEdit")->text().toStdString(); }
    std::string Title() const { return dlg->windowTitle().toStdString(); }

    // Opens through the button, as a user does.
    void OpenByButton(const fs::path& path) {
        host.files.push_back(path);
        QTest::mouseClick(Button("openButton"), Qt::LeftButton);
    }
    void OpenGood(const fs::path& path) {
        OpenByButton(path);
        ASSERT_TRUE(dlg->Tool().IsImageOpen()) << ::testing::PrintToString(host.MessageTexts());
    }
    // Status text as the window should show it ("\r\n" shown as line breaks).
    static std::string Shown(const std::string& s) { return ZOLT_ToDisplay(s).toStdString(); }

    std::unique_ptr<CQtUmdWindow> dlg;
};

}  // namespace uit
