// The context menu and its commands: export, replace, import at an offset.
#include "iso/ZOLT_IsoLayout.h"

#include "WindowFixture.h"

namespace {

using namespace uit;

class FileCommands : public WindowTest {
protected:
    std::string Content(const std::string& isoPath) { return zt::IndependentRead(image, isoPath); }
};

TEST_F(FileCommands, MenuDependsOnSelection) {
    OpenGood(image);
    Select({});
    RightClick();
    EXPECT_TRUE(host.menus.empty()) << "no menu without a selected row";

    Command({"F1.BIN", "F2047.BIN"}, "");
    Command({"F1.BIN"}, "");
    ASSERT_EQ(host.menus.size(), 2u);
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(host.menus[0].title, "多文件");
    EXPECT_EQ(host.menus[0].items, (Items{{"导出文件", true},
                                          {"替换文件", false},
                                          {"导入文件到偏移", false},
                                          {"导入文件...", true},
                                          {"导入文件夹...", true}}));
    EXPECT_EQ(host.menus[1].title, "单文件");
    EXPECT_EQ(host.menus[1].items, (Items{{"导出文件", true},
                                          {"替换文件", true},
                                          {"导入文件到偏移", true},
                                          {"导入文件...", true},
                                          {"导入文件夹...", true}}));
    EXPECT_TRUE(host.messages.empty());
}

// The Import command (context menu, Ctrl+I): a picked file or folder lands in the folder shown,
// after the same question with the plan as a drop.
TEST_F(FileCommands, ImportCommandsImportWhatIsPicked) {
    OpenGood(image);
    Activate("PSP_GAME");
    const fs::path src = tmp / "src";
    zt::WriteTree(src, {{"PICKED.BIN", zt::RandomBytes(5000, 8)}, {"DIR", "", true}, {"DIR/IN.BIN", "inner"}});
    host.files.push_back(src / "PICKED.BIN");
    host.answers.push_back(EAnswer::Yes);
    Command({"PARAM.SFO"}, "导入文件...");
    EXPECT_EQ(zt::IndependentRead(image, "/PSP_GAME/PICKED.BIN"), zt::ReadBytes(src / "PICKED.BIN"));
    host.folders.push_back(src / "DIR");
    host.answers.push_back(EAnswer::Yes);
    dlg->OnImportFolder();
    EXPECT_EQ(zt::IndependentRead(image, "/PSP_GAME/DIR/IN.BIN"), "inner");
    ASSERT_EQ(host.questions.size(), 2u) << "each asked with its plan first";
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
}

TEST_F(FileCommands, ExportsFilesAndFoldersFromSubfolder) {
    OpenGood(image);
    Activate("PSP_GAME");
    const fs::path out = tmp / "out";
    fs::create_directory(out);
    host.folders.push_back(out);
    Command({"PARAM.SFO", "USRDIR"}, "导出文件");
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_EQ(host.folderTitles, std::vector<std::string>{"输出路径..."});
    EXPECT_EQ(dlg->ExportDir(), out.string() + "/");
    EXPECT_EQ(zt::ReadBytes(out / "PARAM.SFO"), zt::ReadBytes(TreeFile("PSP_GAME/PARAM.SFO")));
    EXPECT_EQ(zt::ReadBytes(out / "USRDIR/DATA.BIN"), zt::ReadBytes(TreeFile("PSP_GAME/USRDIR/DATA.BIN")));
    EXPECT_TRUE(fs::is_regular_file(out / "USRDIR/EMPTY.BIN"));
    EXPECT_EQ(fs::file_size(out / "USRDIR/EMPTY.BIN"), 0u);
}

TEST_F(FileCommands, ExportStopsAtFailingRowWithOneMessage) {
    ReadOnlyHold hold(image);  // export needs no write access
    OpenGood(image);
    const fs::path out = tmp / "out";
    fs::create_directories(out / "F2047.BIN" / "blocker");  // a folder where the file should go
    host.folders.push_back(out.string() + "/");             // a folder given with its separator
    Command({"F1.BIN", "F2047.BIN", "F2048.BIN"}, "导出文件");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, (out / "F2047.BIN").string() + "\r\n打开文件失败");
    EXPECT_EQ(dlg->ExportDir(), out.string() + "/") << "no second separator";
    EXPECT_EQ(zt::ReadBytes(out / "F1.BIN"), zt::ReadBytes(TreeFile("F1.BIN")));
    EXPECT_FALSE(fs::exists(out / "F2048.BIN"));
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
}

TEST_F(FileCommands, CancelledExportLeavesNoFileAndNoMessage) {
    OpenGood(image);
    Activate("PSP_GAME");
    Activate("USRDIR");
    const fs::path out = tmp / "out";
    fs::create_directory(out);
    host.folders.push_back(out);
    host.cancelAfterUpdates = host.busyUpdates;  // stop at the first report
    Command({"DATA.BIN"}, "导出文件");
    EXPECT_GT(host.busyUpdates, 0) << "export reports its progress";
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_TRUE(fs::is_empty(out)) << "nothing half-written is left";
}

TEST_F(FileCommands, ExportRefusesNameThatWouldLeaveTheChosenFolder) {
    // Rename F1.BIN to "../BIN" in the root folder's record, as a hostile image could.
    {
        std::string bytes = zt::ReadBytes(image);
        const uint32_t rootLba = zolt::GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16 * 2048 + 156 + 2);
        const size_t at = bytes.find("F1.BIN", size_t(rootLba) * 2048);
        ASSERT_LT(at, size_t(rootLba + 1) * 2048);
        bytes.replace(at, 6, "../BIN");
        zt::WriteBytes(image, bytes);
    }
    OpenGood(image);
    const fs::path out = tmp / "nest" / "out";
    fs::create_directories(out);
    host.folders.push_back(out);
    Command({"../BIN", "F2047.BIN"}, "导出文件");
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"../BIN\r\n文件名不能用作磁盘文件名"});
    EXPECT_FALSE(fs::exists(tmp / "nest" / "BIN"));
    EXPECT_TRUE(fs::is_empty(out));
}

// A file stored with its version (";1") is written without it, as a folder export writes it.
TEST_F(FileCommands, ExportLeavesTheStoredVersionOut) {
    {
        std::string bytes = zt::ReadBytes(image);
        const uint32_t rootLba = zolt::GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16 * 2048 + 156 + 2);
        const size_t at = bytes.find("F1.BIN", size_t(rootLba) * 2048);
        ASSERT_LT(at, size_t(rootLba + 1) * 2048);
        bytes.replace(at, 6, "F1.B;1");
        zt::WriteBytes(image, bytes);
    }
    OpenGood(image);
    const fs::path out = tmp / "out";
    fs::create_directory(out);
    host.folders.push_back(out);
    Command({"F1.B;1"}, "导出文件");
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_EQ(zt::ReadBytes(out / "F1.B"), zt::ReadBytes(TreeFile("F1.BIN")));
    EXPECT_FALSE(fs::exists(out / "F1.B;1"));
}

TEST_F(FileCommands, CancelledFolderPickerDoesNothing) {
    OpenGood(image);
    host.folders.push_back(std::nullopt);
    Command({"F1.BIN"}, "导出文件");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dlg->ExportDir(), "");
}

// Commands that could only fail are greyed and say why; reached anyway, they refuse.
TEST_F(FileCommands, ReplaceAndOffsetGreyedWhereTheyCanOnlyFail) {
    using Items = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* what;
        bool readOnly;
        const char* row;
        bool enabled;
        const char* why;
    };
    const Case cases[] = {
        {"file of a writable image", false, "F1.BIN", true, nullptr},
        {"folder of a writable image", false, "EMPTYDIR", false, "只能写入文件,不能写入文件夹"},
        {"file of a read-only image", true, "F1.BIN", false, "ISO以只读模式打开,不能写入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ReadOnlyHold> hold;
        if (c.readOnly) hold.emplace(image);
        OpenGood(image);
        host.menus.clear();
        Command({c.row}, "");
        ASSERT_EQ(host.menus.size(), 1u);
        // Import goes into the folder shown: greyed only on a read-only image.
        const bool bImports = !c.readOnly;
        EXPECT_EQ(host.menus[0].items, (Items{{"导出文件", true},
                                              {"替换文件", c.enabled},
                                              {"导入文件到偏移", c.enabled},
                                              {"导入文件...", bImports},
                                              {"导入文件夹...", bImports}}));
        const std::string why = c.why ? c.why : "";
        const std::string importWhy = bImports ? "" : "ISO以只读模式打开,不能写入";
        EXPECT_EQ(host.menus[0].tips, (std::vector<std::string>{"", why, why, importWhy, importWhy}));
        dlg->CloseImage();
    }
    // Reached without the menu (a key, a script), a command on a read-only image refuses.
    ReadOnlyHold hold(image);
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    Select({"F1.BIN"});
    host.messages.clear();
    const size_t pickersBefore = host.fileRequests.size();
    dlg->OnReplace();
    dlg->OnImportToOffset();
    EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{"没有写权限", "没有写权限"}));
    EXPECT_EQ(host.fileRequests.size(), pickersBefore) << "no picker is shown";
    EXPECT_TRUE(host.numberRequests.empty());
    EXPECT_EQ(zt::ReadBytes(image), before);
}

TEST_F(FileCommands, ReplaceGivesFileTheDiskContent) {
    OpenGood(image);
    Activate("PSP_GAME");
    Activate("USRDIR");
    const fs::path src = tmp / "small.bin";
    zt::WriteBytes(src, zt::RandomBytes(100, 7));
    host.files.push_back(src);
    host.answers.push_back(EAnswer::Yes);  // the question with the plan
    Command({"DATA.BIN"}, "替换文件");
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_EQ(host.fileRequests.back().strTitle, "选择替换用的文件...");
    EXPECT_EQ(host.fileRequests.back().strFilter, "所有文件|*.*||");
    EXPECT_EQ(Content("/PSP_GAME/USRDIR/DATA.BIN"), zt::ReadBytes(src));
    EXPECT_EQ(view.rows.at(size_t(view.IndexOf("DATA.BIN"))).strSize, "100") << "the list was refreshed";
}

TEST_F(FileCommands, ReplaceOnFolderRowReportsFailureAndKeepsImage) {
    OpenGood(image);
    const fs::path src = tmp / "small.bin";
    zt::WriteBytes(src, "abc");
    host.files.push_back(src);
    Select({"EMPTYDIR"});
    dlg->OnReplace();  // the menu greys it; reached anyway, the tool says why
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind(src.string() + "\r\n写文件到ISO出错\r\n", 0), 0u) << host.messages[0].text;
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_TRUE(Listed("EMPTYDIR"));
}

TEST_F(FileCommands, ImportToOffsetAsksOffsetAndRemembersIt) {
    OpenGood(image);
    Activate("PSP_GAME");
    Activate("USRDIR");
    const std::string original = Content("/PSP_GAME/USRDIR/DATA.BIN");
    const fs::path src = tmp / "patch.bin";
    zt::WriteBytes(src, zt::RandomBytes(100, 9));

    host.files.push_back(src);
    host.numbers.push_back(200u);
    Command({"DATA.BIN"}, "导入文件到偏移");
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    ASSERT_EQ(host.numberRequests.size(), 1u);
    EXPECT_EQ(host.numberRequests[0].caption, "相对于文件的偏移");
    EXPECT_EQ(host.numberRequests[0].prompt, "输入相对于文件的偏移");
    EXPECT_EQ(host.numberRequests[0].initial, 0u);
    EXPECT_EQ(host.numberRequests[0].max, 10000u) << "bounded by the file's length";
    EXPECT_EQ(host.numberRequests[0].kind, ENumberKind::Offset);
    EXPECT_EQ(host.fileRequests.back().strTitle, "选择要导入的文件...");
    std::string expected = original;
    expected.replace(200, 100, zt::ReadBytes(src));
    EXPECT_EQ(Content("/PSP_GAME/USRDIR/DATA.BIN"), expected);

    // The offset is offered again; one confirmed before a failing import is kept too.
    host.files.push_back(tmp / "missing.bin");
    host.numbers.push_back(300u);
    Command({"DATA.BIN"}, "导入文件到偏移");
    ASSERT_EQ(host.numberRequests.size(), 2u);
    EXPECT_EQ(host.numberRequests[1].initial, 200u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, (tmp / "missing.bin").string() + "\r\n打开文件失败");
    EXPECT_EQ(dlg->LastOffset(), 300u);
    EXPECT_EQ(Content("/PSP_GAME/USRDIR/DATA.BIN"), expected);

    // Cancelling the box changes nothing.
    host.files.push_back(src);
    host.numbers.push_back(std::nullopt);
    Command({"DATA.BIN"}, "导入文件到偏移");
    EXPECT_EQ(host.numberRequests[2].initial, 300u);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(dlg->LastOffset(), 300u);
}

TEST_F(FileCommands, ImportToOffsetPickerCancelAsksNoOffset) {
    OpenGood(image);
    host.files.push_back(std::nullopt);
    Command({"F1.BIN"}, "导入文件到偏移");
    EXPECT_TRUE(host.numberRequests.empty());
    EXPECT_TRUE(host.messages.empty());
}

// Every picker starts in the folder that any of them used last: the image's, then the
// replacement file's, then the export folder.
TEST_F(FileCommands, PickersStartInTheFolderUsedLast) {
    OpenGood(image);
    const fs::path from = tmp / "from";
    const fs::path out = tmp / "out";
    fs::create_directories(from);
    fs::create_directories(out);
    zt::WriteBytes(from / "small.bin", "abc");
    host.files.push_back(from / "small.bin");
    host.answers.push_back(EAnswer::Yes);  // the question with the plan
    Command({"F1.BIN"}, "替换文件");
    EXPECT_EQ(host.fileRequests.back().dir, image.parent_path());
    EXPECT_TRUE(host.fileRequests.back().name.empty()) << "that picker chose nothing yet";
    host.folders.push_back(out);
    Command({"F1.BIN"}, "导出文件");
    ASSERT_EQ(host.folderStarts.size(), 1u);
    EXPECT_EQ(host.folderStarts[0], from);
    host.files.push_back(std::nullopt);
    Command({"F1.BIN"}, "导入文件到偏移");
    EXPECT_EQ(host.fileRequests.back().dir, out);
    host.files.push_back(std::nullopt);
    dlg->OnOpen();
    EXPECT_EQ(host.fileRequests.back().dir, out);
    EXPECT_TRUE(host.fileRequests.back().name.empty()) << "its last name belongs to another folder";
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
}

// After a replace, an offset write, an export or a drop the status box says in one line what
// was done, under the figures; a failure or another folder takes the line away.
// Cancel during a write: the rollback leaves the image as it was, no box is shown (the user
// chose it) and the status line says so.
TEST_F(FileCommands, StoppedWritesLeaveTheImageAsItWas) {
    OpenGood(image);
    const fs::path big = tmp / "big.bin", small = tmp / "SMALL.BIN";
    zt::WriteBytes(big, zt::RandomBytes(3 << 20, 9));
    zt::WriteBytes(small, "small");
    struct Case {
        const char* what;
        bool bPlanned;      // a dry run (with the same reports) comes first
        int nUpdatesFirst;  // progress reports of the write let through before the stop
        std::function<void()> run;
    };
    const Case cases[] = {
        {"replace", true, 0,
         [&] {
             host.files.push_back(big);
             host.answers.push_back(EAnswer::Yes);
             Command({"F1.BIN"}, "替换文件");
         }},
        {"write at an offset", false, 0,
         [&] {
             host.files.push_back(big);
             host.numbers.push_back(0u);
             Command({"F2048.BIN"}, "导入文件到偏移");
         }},
        {"drop, stopped in its second file", true, 1,
         [&] {
             host.answers.push_back(EAnswer::Yes);
             dlg->OnDropFiles({small, big});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = zt::ReadBytes(image);
        // Once through to count the reports: a plan and its write report the same bytes.
        const int nStart = host.busyUpdates;
        host.cancelAfterUpdates = -1;
        c.run();
        const int nWriteUpdates = (host.busyUpdates - nStart) / (c.bPlanned ? 2 : 1);
        const int nPlanUpdates = c.bPlanned ? nWriteUpdates : 0;
        ASSERT_GT(nWriteUpdates, c.nUpdatesFirst);
        ASSERT_TRUE(dlg->Tool().Undo()) << dlg->Tool().GetErrorText();
        ASSERT_TRUE(zt::ReadBytes(image) == before);
        host.messages.clear();
        host.cancelAfterUpdates = host.busyUpdates + nPlanUpdates + c.nUpdatesFirst;
        c.run();
        host.cancelAfterUpdates = -1;
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
        EXPECT_TRUE(zt::ReadBytes(image) == before);
        EXPECT_EQ(Status().substr(Status().rfind("\r\n") + 2), "已取消,ISO未改变");
        EXPECT_FALSE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
        EXPECT_FALSE(Listed("SMALL.BIN"));
    }
}

TEST_F(FileCommands, StatusSaysWhatWasDone) {
    OpenGood(image);
    const fs::path src = tmp / "small.bin";
    zt::WriteBytes(src, "abc");
    const fs::path out = tmp / "out";
    fs::create_directory(out);
    const auto last = [this] { return Status().substr(Status().rfind("\r\n") + 2); };

    host.files.push_back(src);
    host.answers.push_back(EAnswer::Yes);
    Command({"F1.BIN"}, "替换文件");
    EXPECT_EQ(last(), "已替换 /F1.BIN");
    host.files.push_back(src);
    host.numbers.push_back(7u);
    Command({"F2048.BIN"}, "导入文件到偏移");
    EXPECT_EQ(last(), "已写入 /F2048.BIN (偏移 7)");
    host.folders.push_back(out);
    Command({"F1.BIN", "EMPTYDIR"}, "导出文件");
    EXPECT_EQ(last(), "已导出 2 项到 " + out.string() + "/");
    host.answers.push_back(EAnswer::Yes);
    dlg->OnDropFiles({src});
    EXPECT_EQ(last(), "已导入 1 项到 /");
    EXPECT_EQ(Status().rfind("文件夹 2 , 文件 6\r\nLBA总数: ", 0), 0u) << "the figures stay first";

    // A failing write says why in its box and leaves no line of an earlier success.
    host.files.push_back(tmp / "missing.bin");
    host.numbers.push_back(0u);
    Command({"F2048.BIN"}, "导入文件到偏移");
    EXPECT_EQ(Status().find("已"), std::string::npos) << Status();
    host.answers.push_back(EAnswer::Yes);
    dlg->OnDropFiles({src});
    Activate("PSP_GAME");
    EXPECT_EQ(Status().find("已导入"), std::string::npos) << "the line spoke of the folder left";
}

}  // namespace
