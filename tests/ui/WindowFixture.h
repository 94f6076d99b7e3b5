#pragma once
// A window with a scripted host over a fresh copy of the sample image.
#include <memory>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/FileList.h"
#include "ui/UiTexts.h"
#include "ui/UmdDlg.h"

namespace uit {

// How the image pickers' filter reaches the file dialog.
inline const std::string kImageFilter = "*.ISO (*.iso *.ISO);;*.bin (*.bin *.BIN);;*.img (*.img *.IMG);;所有文件 (*)";

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        image = CopySample("work.iso");
        dlg = std::make_unique<CZOLT_UMDDlg>(host);
    }

    // A fresh copy of the sample image (built once per test folder).
    fs::path CopySample(const std::string& name, int mode = 0) {
        const fs::path built = zt::MakeSampleIso(tmp / "fixture", mode);
        const fs::path copy = tmp / name;
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    fs::path TreeFile(const std::string& rel) const { return tmp / "fixture" / "tree" / rel; }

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

    zt::TempDir tmp;
    FakeHost host;
    fs::path image;
    std::unique_ptr<CZOLT_UMDDlg> dlg;
};

}  // namespace uit
