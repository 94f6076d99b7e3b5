// Ctrl+Z undoes the image's last change after a question; an open that rolled back an
// interrupted operation says so.
#include <sys/wait.h>
#include <unistd.h>

#include "WindowFixture.h"
#include "file/ZOLT_SideFiles.h"

namespace {

using namespace uit;

class WindowUndo : public WindowTest {
protected:
    // Ctrl+Z (the views map the key; KeysGoUpUndoAndOpenTheContextMenu tries it in Qt).
    void PressUndo() { dlg->OnUndo(); }
    // A program that ends in the middle of replacing F1.BIN (a crash, a kill, a power cut).
    void InterruptReplaceOfF1() {
        const fs::path src = tmp / "big.bin";
        zt::WriteBytes(src, zt::RandomBytes(100000, 5));
        const pid_t pid = ::fork();
        if (pid == 0) {
            CUmdTool tool;
            if (!tool.Open(image, true, 2)) ::_exit(2);
            // An operation around the replace that never finishes: the process ends inside it.
            CZOLT_ISO_Raw::Txn unfinished(*tool.Image());
            ::_exit(tool.ReplaceFile("", "F1.BIN", src) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    static constexpr const char* kQuestion = "撤销上一次操作?\r\nISO将恢复到该操作之前的状态";
};

// After an import and Ctrl+Z, the status box says what the undo did, not the import.
TEST_F(WindowUndo, StatusSaysWhatTheUndoDid) {
    OpenGood(image);
    const fs::path src = tmp / "ADDED.BIN";
    zt::WriteBytes(src, zt::RandomBytes(3000, 6));
    host.answers.push_back(EAnswer::Yes);
    dlg->OnDropFiles({src});
    ASSERT_NE(Status().find("已导入 1 项到 /"), std::string::npos) << Status();
    host.answers.push_back(EAnswer::Yes);
    PressUndo();
    EXPECT_EQ(Status().find("已导入"), std::string::npos) << Status();
    EXPECT_EQ(Status().substr(Status().rfind("\r\n") + 2), "已撤销上一次操作,ISO已恢复到该操作之前的状态");
}

TEST_F(WindowUndo, CtrlZUndoesTheLastChangeAfterAQuestion) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    const Space spaceBefore = IndependentSpace(image);
    Activate("PSP_GAME");
    const fs::path src = tmp / "src";
    zt::WriteTree(src, {{"PACK", "", true}, {"PACK/INNER.DAT", zt::RandomBytes(9000, 4)}});
    host.answers.push_back(EAnswer::Yes);  // the question with the plan
    dlg->OnDropFiles({src / "PACK"});
    host.questions.clear();
    Activate("PACK");
    ASSERT_EQ(dlg->IsoDir(), "/PSP_GAME/PACK");
    const std::string imported = zt::ReadBytes(image);
    ASSERT_NE(imported, before);

    // No: nothing changes.
    host.answers.push_back(EAnswer::No);
    PressUndo();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].text, kQuestion);
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_EQ(zt::ReadBytes(image), imported);
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME/PACK");

    // Yes: the image is as before the import, byte for byte; the window leaves the folder that
    // is gone and shows the figures of the restored image.
    host.answers.push_back(EAnswer::Yes);
    PressUndo();
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"撤销成功"});
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
    EXPECT_FALSE(Listed("PACK"));
    const Space spaceAfter = IndependentSpace(image);
    EXPECT_EQ(spaceAfter.free, spaceBefore.free);
    int dirs = 0, files = 0;
    for (const zt::IsoItem& item : zt::IndependentList(image))
        if (item.path.rfind("/PSP_GAME/", 0) == 0 && item.path.find('/', 10) == std::string::npos)
            ++(item.dir ? dirs : files);
    EXPECT_EQ(Status(), Shown(ExpectedStatus(dirs, files, spaceAfter)));
    EXPECT_EQ(host.busyOpen, 0);

    // One level: a second Ctrl+Z says there is nothing to undo and asks nothing.
    PressUndo();
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.MessageTexts().back(), "没有可撤销的操作");
    EXPECT_TRUE(zt::ReadBytes(image) == before);
}

// Where undo cannot work, Ctrl+Z says why, asks nothing and changes nothing.
TEST_F(WindowUndo, CtrlZSaysWhyWhenThereIsNothingToUndo) {
    const fs::path tail = tmp / "tail.bin";
    zt::WriteBytes(tail, zt::RandomBytes(5000, 6));
    struct Case {
        const char* what;
        bool changeFirst;   // a finished change made by the tool before the window opens the image
        bool changeOutside; // then one byte written by another program
        bool readOnly;
        const char* message;
    };
    const Case cases[] = {
        {"image never changed", false, false, false, "没有可撤销的操作"},
        {"image changed by another program since", true, true, false, "不能撤销: ISO在上次操作之后被改动过"},
        {"image opened read-only", true, false, true, "没有写权限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->CloseImage();
        image = CopySample("undo.iso");
        for (ZOLT_Side side : {ZOLT_Side::kJournal, ZOLT_Side::kUndo})
            fs::remove(CZOLT_DiskSideFiles::PathFor(image, side));
        if (c.changeFirst) {
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2));
            ASSERT_TRUE(tool.ReplaceFile("", "F1.BIN", tail)) << tool.GetErrorText();
        }
        if (c.changeOutside) {
            // One byte of what the change wrote.
            std::string bytes = zt::ReadBytes(image);
            bytes[bytes.find(zt::ReadBytes(tail))] ^= 1;
            zt::WriteBytes(image, bytes);
        }
        std::optional<ReadOnlyHold> hold;
        if (c.readOnly) hold.emplace(image);
        OpenGood(image);
        const std::string before = zt::ReadBytes(image);
        host.messages.clear();
        PressUndo();
        EXPECT_TRUE(host.questions.empty());
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(zt::ReadBytes(image) == before);
    }
    // Without an image the keys do nothing at all.
    dlg->CloseImage();
    host.messages.clear();
    PressUndo();
    EXPECT_TRUE(host.messages.empty());
}

// A program that ends in the middle of an operation (a crash, a kill, a power cut) leaves its
// journal; the window's next open rolls the image back and tells the user once.
TEST_F(WindowUndo, OpenAfterAnInterruptedOperationSaysTheImageWasRestored) {
    const std::string before = zt::ReadBytes(image);
    ASSERT_NO_FATAL_FAILURE(InterruptReplaceOfF1());
    ASSERT_TRUE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
    ASSERT_NE(zt::ReadBytes(image), before) << "the image was left half changed";

    OpenGood(image);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"发现被中断的操作,已把ISO恢复到该操作之前的状态"});
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [写模式] - work.iso");
    const std::string size = std::to_string(zt::ReadBytes(TreeFile("F1.BIN")).size());
    EXPECT_EQ(view.rows.at(size_t(view.IndexOf("F1.BIN"))).strSize, size) << "the list shows the file as before";

    // Nothing was interrupted this time: the next open says nothing.
    OpenGood(image);
    EXPECT_EQ(host.messages.size(), 1u);
}

// A journal that does not check out is not applied: the window opens the image for reading
// only, says what it found, and leaves both files as they are.
TEST_F(WindowUndo, OpenWithADamagedJournalSaysSoAndOpensReadOnly) {
    const fs::path journal = CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal);
    ASSERT_NO_FATAL_FAILURE(InterruptReplaceOfF1());
    fs::resize_file(journal, fs::file_size(journal) / 2);
    const std::string imageLeft = zt::ReadBytes(image), journalLeft = zt::ReadBytes(journal);

    OpenGood(image);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{
                                       "发现被中断的操作,但其日志文件已损坏,未做恢复;ISO可能只写了一半,"
                                       "已以只读方式打开。日志文件已保留: " + journal.string()});
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [只读模式] - work.iso");
    EXPECT_TRUE(zt::ReadBytes(image) == imageLeft);
    EXPECT_TRUE(zt::ReadBytes(journal) == journalLeft);
}

}  // namespace
