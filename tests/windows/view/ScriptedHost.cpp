#include "ScriptedHost.h"

#include <cstdio>

namespace {

template <class T>
T Next(std::deque<T>& script, const char* pWhat, T fallback) {
    if (script.empty()) {
        std::printf("FAILED  unscripted %s\n", pWhat);
        return fallback;
    }
    T v = script.front();
    script.pop_front();
    return v;
}

struct NoBusy : IBusy {
    bool Update(uint64_t, uint64_t) override { return true; }
    bool Cancelled() const override { return false; }
};

}  // namespace

void ScriptedHost::Message(const std::string& text, const std::string&) {
    std::string oneLine = text;
    for (size_t n; (n = oneLine.find("\r\n")) != std::string::npos;) oneLine.replace(n, 2, " | ");
    std::printf("message: %s\n", oneLine.c_str());
    messages.push_back(text);
}

EAnswer ScriptedHost::AskYesNoCancel(const std::string& text, const std::string&) {
    questions.push_back(text);
    return Next(answers, "question", EAnswer::Cancel);
}

bool ScriptedHost::AskYesNo(const std::string& text, const std::string&) {
    questions.push_back(text);
    return Next(answers, "question", EAnswer::No) == EAnswer::Yes;
}

std::optional<std::filesystem::path> ScriptedHost::PickFile(const FilePickRequest&) {
    return Next(files, "file picker", std::optional<std::filesystem::path>());
}

std::optional<std::filesystem::path> ScriptedHost::PickFolder(const std::string&, const std::filesystem::path&) {
    return Next(folders, "folder picker", std::optional<std::filesystem::path>());
}

std::optional<uint32_t> ScriptedHost::AskNumber(const std::string&, const std::string&, uint32_t, uint32_t, ENumberKind) {
    return Next(numbers, "number box", std::optional<uint32_t>());
}

int ScriptedHost::ExecMenu(const MenuModel& menu, ScreenPos) {
    menus.push_back(menu);
    return Next(menuChoices, "menu", 0);
}

std::unique_ptr<IBusy> ScriptedHost::BeginBusy(const std::string& label, bool) {
    busy.push_back(label);
    return std::make_unique<NoBusy>();
}
