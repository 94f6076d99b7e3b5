#pragma once
// Everything the window asks the user goes through this one interface: messages, the
// Yes/No and Yes/No/Cancel questions, the file and folder pickers, the number box, the context menu, the
// about box and the busy indication of long operations. The program hands the window the Qt
// implementation (QtDialogHost); tests hand it a scripted one, so no test waits on a modal window.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>

class QAction;
class QMenu;
class QPoint;
class QWidget;

// One run of a file picker.
struct FilePickRequest {
    bool bSave = false;
    std::string strFilter;          // Qt form: "*.ISO (*.iso)"
    std::string strDefExt;          // without the dot; save pickers only
    std::filesystem::path dir;      // folder shown at the start (empty: the platform's choice)
    std::string name;               // name offered at the start (may be empty)
    std::string strTitle;           // empty: the platform's own caption
};

enum class EAnswer { Yes, No, Cancel };

// What the about box shows.
struct AboutLink {
    std::string strLabel;
    std::string strUrl;
};
struct AboutInfo {
    QIcon icon;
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
    virtual void Message(QWidget* pOwner, const std::string& strText, const std::string& strCaption) = 0;
    [[nodiscard]] virtual EAnswer AskYesNoCancel(QWidget* pOwner, const std::string& strText,
                                                 const std::string& strCaption) = 0;
    // Yes or No; closing the box answers No.
    [[nodiscard]] virtual bool AskYesNo(QWidget* pOwner, const std::string& strText, const std::string& strCaption) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> PickFile(QWidget* pOwner,
                                                                        const FilePickRequest& req) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> PickFolder(QWidget* pOwner, const std::string& strTitle,
                                                                          const std::filesystem::path& startDir) = 0;
    // The number box: nullopt when cancelled.
    [[nodiscard]] virtual std::optional<uint32_t> AskNumber(QWidget* pOwner, const std::string& strCaption,
                                                            const std::string& strPrompt, uint32_t nInitial,
                                                            uint32_t nMax) = 0;
    // Runs a pop-up menu; the chosen action or null.
    [[nodiscard]] virtual QAction* ExecMenu(QMenu& menu, const QPoint& globalPos) = 0;
    virtual void ShowAbout(QWidget* pOwner, const AboutInfo& info) = 0;
    // Busy cursor at once; progress with bytes done once the operation has taken a while.
    virtual std::unique_ptr<IBusy> BeginBusy(QWidget* pOwner, const std::string& strLabel, bool bCancellable) = 0;
};
