#pragma once
// The real dialog host: Qt message boxes, file dialogs, the number box, the about box and a
// progress dialog that appears once an operation has run for half a second.
#include <memory>

#include "ui/logic/DialogHost.h"

class QFileDialog;
class QMenu;
class QMessageBox;
class QWidget;
class QString;

class QtDialogHost : public IDialogHost {
public:
    // The window every box is owned by (the main window, once it exists).
    void SetOwner(QWidget* pOwner) { m_pOwner = pOwner; }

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
    QWidget* m_pOwner = nullptr;
};

// The pop-up menu of a menu model; each action carries its item's id.
std::unique_ptr<QMenu> ZOLT_MakeMenu(const MenuModel& model);

// The boxes the host runs, built apart from running them so they can be looked at. Qt's own
// dialogs are used everywhere, so their texts follow the program's language.
enum class EBoxButtons { Ok, YesNo, YesNoCancel };
std::unique_ptr<QMessageBox> ZOLT_MakeMessageBox(QWidget* pOwner, const std::string& strText,
                                                 const std::string& strCaption, EBoxButtons buttons);
std::unique_ptr<QFileDialog> ZOLT_MakeFileDialog(QWidget* pOwner, const FilePickRequest& req);
std::unique_ptr<QFileDialog> ZOLT_MakeFolderDialog(QWidget* pOwner, const std::string& strTitle,
                                                   const std::filesystem::path& startDir);

// The progress part on its own, so its timing can be tried without a real operation.
class CQtBusy : public IBusy {
public:
    static constexpr int kShowAfterMs = 500;

    CQtBusy(QWidget* pOwner, const std::string& strLabel, bool bCancellable);
    ~CQtBusy() override;
    bool Update(uint64_t nDone, uint64_t nTotal) override;
    bool Cancelled() const override { return m_bCancelled; }
    // The progress dialog, once shown.
    class QProgressDialog* Dialog() const {
        return m_pDialog;
    }

private:
    void ShowDialog(uint64_t nTotal);
    QString LabelText(uint64_t nDone, uint64_t nTotal) const;

    QWidget* m_pOwner;
    std::string m_strLabel;
    bool m_bCancellable;
    bool m_bCancelled = false;
    class QProgressDialog* m_pDialog = nullptr;
    std::unique_ptr<class QElapsedTimer> m_pTimer;
    int64_t m_nLastPumpMs = -1;
};
