#pragma once
// Everything the window asks the user goes through this one interface: messages, the
// Yes/No and Yes/No/Cancel questions, the file and folder pickers, the number box, the context
// menu, the about box and the busy indication of long operations. Each view hands the window
// logic its own implementation (Qt on Linux, Win32 on Windows), owned by its main window;
// tests hand it a scripted one, so no test waits on a modal window. No toolkit type appears here.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/logic/InputBoxLogic.h"

// One run of a file picker.
struct FilePickRequest {
    bool bSave = false;
    std::string strFilter;          // as the program writes it: "*.ISO|*.iso||"
    std::string strDefExt;          // without the dot; save pickers only
    std::filesystem::path dir;      // folder shown at the start (empty: the platform's choice)
    std::string name;               // name offered at the start (may be empty)
    std::string strTitle;           // empty: the platform's own caption
};

enum class EAnswer { Yes, No, Cancel };

// A point on the screen, in the view's own pixels.
struct ScreenPos {
    int x = 0;
    int y = 0;
};

// A pop-up menu: items in order; an id of 0 is a separator.
struct MenuItem {
    std::string strText;
    int nId = 0;
    bool bEnabled = true;
    std::string strToolTip;  // why a greyed item is greyed; empty otherwise
};
struct MenuModel {
    std::string strTitle;
    std::vector<MenuItem> items;
};

// What the about box shows; the icon is the program's own.
struct AboutLink {
    std::string strLabel;
    std::string strUrl;
    std::string strText;  // what the link reads as; empty: the address itself
};
struct AboutInfo {
    std::string strCaption;
    std::string strVersion;  // name, line break, "v" and version
    std::vector<AboutLink> links;
    std::string strCredit;
};

// Busy indication of one long operation; ends when destroyed.
class IBusy {
public:
    virtual ~IBusy() = default;
    // Bytes done out of the total; false when the user asked to stop.
    [[nodiscard]] virtual bool Update(uint64_t nDone, uint64_t nTotal) = 0;
    virtual bool Cancelled() const = 0;
};

class IDialogHost {
public:
    virtual ~IDialogHost() = default;

    // Texts may hold "\r\n"; an empty caption means the application's name.
    virtual void Message(const std::string& strText, const std::string& strCaption) = 0;
    [[nodiscard]] virtual EAnswer AskYesNoCancel(const std::string& strText, const std::string& strCaption) = 0;
    // Yes or No; closing the box answers No.
    [[nodiscard]] virtual bool AskYesNo(const std::string& strText, const std::string& strCaption) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> PickFile(const FilePickRequest& req) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> PickFolder(const std::string& strTitle,
                                                                          const std::filesystem::path& startDir) = 0;
    // The number box, its fields named by what is asked: nullopt when cancelled.
    [[nodiscard]] virtual std::optional<uint32_t> AskNumber(const std::string& strCaption, const std::string& strPrompt,
                                                            uint32_t nInitial, uint32_t nMax, ENumberKind eKind) = 0;
    // Runs a pop-up menu at pos; the chosen item's id, or 0 when closed without a choice.
    [[nodiscard]] virtual int ExecMenu(const MenuModel& menu, ScreenPos pos) = 0;
    virtual void ShowAbout(const AboutInfo& info) = 0;
    // Busy cursor at once; progress with bytes done once the operation has taken a while.
    virtual std::unique_ptr<IBusy> BeginBusy(const std::string& strLabel, bool bCancellable) = 0;
};
