#pragma once
// Shared pieces of the window tests: the Qt application, a scripted dialog host, and small
// helpers to drive the list and to compute an image's figures without the program's code.
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/ZOLT_File.h"
#include "support/Fixtures.h"
#include "ui/DialogHost.h"

class QColor;
class QTreeWidget;
class QTreeWidgetItem;
class CZOLT_UMDDlg;

namespace uit {

namespace fs = std::filesystem;

// One QApplication for the whole test program (offscreen).
void EnsureApp();

// Answers every question from a script; a question nobody scripted fails the test and is
// answered with "cancel".
class FakeHost : public IDialogHost {
public:
    struct Shown {
        std::string text;
        std::string caption;
    };
    struct NumberAsked {
        std::string caption;
        std::string prompt;
        uint32_t initial;
        uint32_t max;
    };
    struct MenuSeen {
        std::string title;
        std::vector<std::pair<std::string, bool>> items;  // text and enabled, separators left out
    };

    // Scripts, consumed front first.
    std::deque<std::optional<fs::path>> files;
    std::deque<std::optional<fs::path>> folders;
    std::deque<std::optional<uint32_t>> numbers;
    std::deque<EAnswer> answers;
    std::deque<std::string> menuChoices;  // item text; "" closes the menu without a choice
    int cancelAfterUpdates = -1;          // busy reports "stop" after this many updates

    // What was asked and shown.
    std::vector<Shown> messages;
    std::vector<FilePickRequest> fileRequests;
    std::vector<std::string> folderTitles;
    std::vector<fs::path> folderStarts;
    std::vector<NumberAsked> numberRequests;
    std::vector<Shown> questions;
    std::vector<MenuSeen> menus;
    std::vector<AboutInfo> abouts;
    std::vector<std::string> busyLabels;
    int busyUpdates = 0;
    int busyOpen = 0;  // scopes not yet ended

    void Message(QWidget*, const std::string& text, const std::string& caption) override;
    EAnswer AskYesNoCancel(QWidget*, const std::string& text, const std::string& caption) override;
    // Takes its answer from answers too: Yes is yes, anything else no.
    bool AskYesNo(QWidget*, const std::string& text, const std::string& caption) override;
    std::optional<fs::path> PickFile(QWidget*, const FilePickRequest& req) override;
    std::optional<fs::path> PickFolder(QWidget*, const std::string& title, const fs::path& startDir) override;
    std::optional<uint32_t> AskNumber(QWidget*, const std::string& caption, const std::string& prompt, uint32_t initial,
                                      uint32_t max) override;
    QAction* ExecMenu(QMenu& menu, const QPoint& globalPos) override;
    void ShowAbout(QWidget*, const AboutInfo& info) override;
    std::unique_ptr<IBusy> BeginBusy(QWidget*, const std::string& label, bool cancellable) override;

    std::vector<std::string> MessageTexts() const;
};

// Column-0 texts of the rows, in list order.
std::vector<std::string> RowNames(const QTreeWidget& list);
QTreeWidgetItem* FindRow(const QTreeWidget& list, const std::string& name);
// Selects exactly the named rows (fails the test for a name not listed).
void SelectRows(QTreeWidget& list, const std::vector<std::string>& names);
// Double-clicks a row the way a user does.
void Activate(CZOLT_UMDDlg& dlg, const std::string& name);

// Free-space figures computed from the directory records read by the independent reader and
// the volume descriptor read straight from the file (2048-byte images).
struct Space {
    uint32_t total, free, runs, largest;
};
Space IndependentSpace(const fs::path& iso2048);
// "文件夹 d , 文件 d\r\nLBA总数: ..." as the status box should read for that folder.
std::string ExpectedStatus(int dirs, int files, const Space& s);

// A w x h PNG whose corners are colour, with a lighter disc in its middle.
std::string MakePng(int w, int h, const QColor& colour);
// The sample tree as a game carries it: a sound PARAM.SFO (zt::GamePsfFields), a 144 x 80
// PSP_GAME/ICON0.PNG of colour (40, 120, 90) and a UMD_DATA.BIN that starts "ULJM-05047|".
std::vector<zt::TreeItem> GameTree();
// GameTree under dir/tree, image dir/game.iso (made once per folder).
fs::path MakeGameIso(const fs::path& dir);

// Keeps an image from being opened for writing by anyone else: a shared lock (and, for a
// test run without root rights, no write permission).
class ReadOnlyHold {
public:
    explicit ReadOnlyHold(const fs::path& image);
    ~ReadOnlyHold();

private:
    fs::path m_image;
    CZOLT_File m_file;
};

}  // namespace uit
