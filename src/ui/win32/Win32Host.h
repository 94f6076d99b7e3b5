#pragma once
// The Win32 dialog host: message boxes, the common file dialogs, the folder browser, the number
// box (131), the about box built in memory with its SysLink links, the context menu (129) and a
// progress window with Cancel for long work.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/logic/DialogHost.h"

class CWin32DialogHost : public IDialogHost {
public:
    // Opens a clicked link; the shell's "open" unless a test puts its own.
    using UrlOpener = std::function<void(const std::wstring&)>;

    explicit CWin32DialogHost(UrlOpener opener = {});
    // The window every box is owned by (the main window, once it exists).
    void SetOwner(HWND hOwner) { m_hOwner = hOwner; }

    void Message(const std::string& strText, const std::string& strCaption) override;
    EAnswer AskYesNoCancel(const std::string& strText, const std::string& strCaption) override;
    bool AskYesNo(const std::string& strText, const std::string& strCaption) override;
    std::optional<std::filesystem::path> PickFile(const FilePickRequest& req) override;
    std::optional<std::filesystem::path> PickFolder(const std::string& strTitle,
                                                    const std::filesystem::path& startDir) override;
    std::optional<uint32_t> AskNumber(const std::string& strCaption, const std::string& strPrompt, uint32_t nInitial,
                                      uint32_t nMax, ENumberKind eKind) override;
    int ExecMenu(const MenuModel& menu, ScreenPos pos) override;
    void ShowAbout(const AboutInfo& info) override;
    std::unique_ptr<IBusy> BeginBusy(const std::string& strLabel, bool bCancellable) override;

private:
    HWND m_hOwner = nullptr;
    UrlOpener m_fnOpen;
};

// The width of a window caption's text in the caption font.
int ZOLT_CaptionTextWidth(HWND hWnd, const std::wstring& text);

// The filter of the program's pickers ("*.ISO|*.iso||") as the common dialogs take it: the
// same pairs separated by zero characters, "*.iso;*.bin" lists as they are.
std::wstring ZOLT_Win32Filter(const std::string& strFilter);

// The boxes on their own, so a test can run them: the number box's value (nullopt on Cancel)
// and the about box, which hands clicked links to opener.
std::optional<uint32_t> ZOLT_RunInputBox(HWND hOwner, const std::string& strCaption, const std::string& strPrompt,
                                         uint32_t nInitial, uint32_t nMax, ENumberKind eKind);
void ZOLT_RunAboutBox(HWND hOwner, const AboutInfo& info, const CWin32DialogHost::UrlOpener& opener);
// The links text of the about box in the SysLink control's markup, one link a line.
std::wstring ZOLT_AboutLinksMarkup(const AboutInfo& info);
