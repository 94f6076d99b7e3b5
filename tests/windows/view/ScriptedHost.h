#pragma once
// The dialog host of the Win32 view test: every question is answered from a script and every
// message is kept (and printed), so no modal window ever waits for a user.
#include <deque>
#include <string>
#include <vector>

#include "ui/logic/DialogHost.h"

struct ScriptedHost : IDialogHost {
    std::deque<std::optional<std::filesystem::path>> files, folders;
    std::deque<std::optional<uint32_t>> numbers;
    std::deque<EAnswer> answers;
    std::deque<int> menuChoices;  // command id; 0 closes the menu
    std::vector<std::string> messages, questions;
    std::vector<MenuModel> menus;
    std::vector<AboutInfo> abouts;
    std::vector<std::string> busy;

    void Message(const std::string& text, const std::string&) override;
    EAnswer AskYesNoCancel(const std::string& text, const std::string&) override;
    bool AskYesNo(const std::string& text, const std::string&) override;
    std::optional<std::filesystem::path> PickFile(const FilePickRequest& req) override;
    std::optional<std::filesystem::path> PickFolder(const std::string& title, const std::filesystem::path&) override;
    std::optional<uint32_t> AskNumber(const std::string&, const std::string&, uint32_t, uint32_t, ENumberKind) override;
    int ExecMenu(const MenuModel& menu, ScreenPos) override;
    void ShowAbout(const AboutInfo& info) override { abouts.push_back(info); }
    std::unique_ptr<IBusy> BeginBusy(const std::string& label, bool) override;
};
