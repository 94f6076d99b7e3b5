#pragma once
// Shared pieces of the window tests: the Qt application, a scripted dialog host, a scripted
// view of the window logic, and small helpers to drive the list and to compute an image's
// figures without the program's code.
#include <deque>
#include <map>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/ZOLT_File.h"
#include "support/Fixtures.h"
#include "tool/ZOLT_ImageLayout.h"
#include "ui/logic/DialogHost.h"
#include "ui/logic/GamePanelData.h"
#include "ui/logic/WindowView.h"

class QColor;
class QTreeWidget;
class QTreeWidgetItem;
class CQtUmdWindow;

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
        ENumberKind kind;
    };
    struct MenuSeen {
        std::string title;
        std::vector<std::pair<std::string, bool>> items;  // text and enabled, separators left out
        std::vector<std::string> tips;                      // each item's tooltip, in the same order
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

    void Message(const std::string& text, const std::string& caption) override;
    EAnswer AskYesNoCancel(const std::string& text, const std::string& caption) override;
    // Takes its answer from answers too: Yes is yes, anything else no.
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    std::optional<fs::path> PickFile(const FilePickRequest& req) override;
    std::optional<fs::path> PickFolder(const std::string& title, const fs::path& startDir) override;
    std::optional<uint32_t> AskNumber(const std::string& caption, const std::string& prompt, uint32_t initial,
                                      uint32_t max, ENumberKind kind) override;
    int ExecMenu(const MenuModel& menu, ScreenPos pos) override;
    void ShowAbout(const AboutInfo& info) override;
    std::unique_ptr<IBusy> BeginBusy(const std::string& label, bool cancellable) override;

    std::vector<std::string> MessageTexts() const;
};

// Shows what the window logic shows by keeping it; the test selects rows as a user would.
class FakeView : public IWindowView {
public:
    std::string title, pathText, pathToolTip, status, dropHint;
    bool dropAccepts = false;
    std::map<EControl, bool> enabled;
    std::vector<ListRow> rows;
    std::vector<size_t> selected;
    int current = -1;
    bool gameShown = false;
    GamePanelData game;
    bool barShown = false;
    ImageLayout layout;
    std::string barWhy;
    std::vector<std::string> highlight;

    void SetTitle(const std::string& t) override { title = t; }
    void EnableControl(EControl c, bool b) override { enabled[c] = b; }
    void SetPathText(const std::string& t, const std::string& tip) override {
        pathText = t;
        pathToolTip = tip;
    }
    void SetStatusText(const std::string& t) override { status = t; }
    void SetRows(const std::vector<ListRow>& r, const std::vector<size_t>& sel, int cur) override {
        rows = r;
        selected = sel;
        current = cur;
    }
    std::vector<size_t> SelectedRows() const override { return selected; }
    int CurrentRow() const override { return current; }
    void SetDropTarget(bool b, const std::string& hint) override {
        dropAccepts = b;
        dropHint = hint;
    }
    void ShowGame(const GamePanelData* p) override {
        gameShown = p != nullptr;
        game = p ? *p : GamePanelData{};
    }
    void ShowSectorBar(bool shown, const ImageLayout* p, const std::string& why) override {
        barShown = shown;
        layout = p ? *p : ImageLayout{};
        barWhy = why;
    }
    void SetSectorHighlight(const std::vector<std::string>& paths) override { highlight = paths; }
    // Every PNG decodes here: the pictures themselves are the views' business.
    bool CanDecodeIcon(const std::vector<unsigned char>&) override { return true; }

    // Column-0 names in list order; the row of a name or -1; selects exactly the named rows.
    std::vector<std::string> Names() const;
    int IndexOf(const std::string& name) const;
    void Select(const std::vector<std::string>& names);
    std::vector<std::string> SelectedNames() const;
};

// Column-0 texts of the rows, in list order.
std::vector<std::string> RowNames(const QTreeWidget& list);
QTreeWidgetItem* FindRow(const QTreeWidget& list, const std::string& name);
// Selects exactly the named rows (fails the test for a name not listed).
void SelectRows(QTreeWidget& list, const std::vector<std::string>& names);
// Double-clicks a row the way a user does.
void Activate(CQtUmdWindow& dlg, const std::string& name);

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
