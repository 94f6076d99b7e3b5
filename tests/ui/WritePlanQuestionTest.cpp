// The question before a drop, a replace or a patch shows where every write will land (from a
// dry run); No leaves the image byte for byte as it was, Yes writes exactly what it said.

#include "WindowFixture.h"
#include "ui/logic/WritePlanText.h"

namespace {

using namespace uit;

class PlanQuestion : public WindowTest {
protected:
    // The independent reader's extent of an image path.
    zt::IsoItem Item(const std::string& path) const {
        for (const zt::IsoItem& item : zt::IndependentList(image))
            if (item.path == path) return item;
        ADD_FAILURE() << path << " not in the image";
        return {};
    }
    bool Has(const std::string& path) const {
        for (const zt::IsoItem& item : zt::IndependentList(image))
            if (item.path == path) return true;
        return false;
    }
    // Asserts a No answer wrote nothing: same bytes, no undo data, no message.
    void ExpectUntouched(const std::string& before) const {
        EXPECT_TRUE(zt::ReadBytes(image) == before) << "answering No changed the image";
        EXPECT_FALSE(fs::exists(image.string() + ".zolt-undo"));
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    }
    std::string LastQuestion() const { return host.questions.empty() ? std::string() : host.questions.back().text; }
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(PlanQuestion, ReplaceThatMovesShowsOldAndNewSectorsAndNoWritesNothing) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    const zt::IsoItem old = Item("/F1.BIN");
    zt::WriteBytes(tmp / "bigger.bin", zt::RandomBytes(9000, 7));
    host.files.push_back(tmp / "bigger.bin");
    host.answers.push_back(EAnswer::No);
    Select({"F1.BIN"});
    dlg->OnReplace();
    ASSERT_EQ(host.questions.size(), 1u);
    const std::string asked = LastQuestion();
    ExpectUntouched(before);

    // Asked again and answered Yes, the file lands where the question said.
    host.files.push_back(tmp / "bigger.bin");
    host.answers.push_back(EAnswer::Yes);
    dlg->OnReplace();
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(LastQuestion(), asked) << "the same plan both times";
    const zt::IsoItem now = Item("/F1.BIN");
    EXPECT_NE(now.lba, old.lba);
    EXPECT_TRUE(Contains(asked, ZOLT_Format("/F1.BIN 移动: LBA %u→%u, %u→9000字节", old.lba, now.lba, old.size)))
        << asked;
    EXPECT_EQ(now.size, 9000u);
    EXPECT_EQ(asked.rfind("将要写入:\r\n", 0), 0u) << asked;
    EXPECT_TRUE(Contains(asked, "\r\n\r\n是否继续?")) << asked;
}

TEST_F(PlanQuestion, ReplaceInPlaceSaysSoAndShowsTheFiguresAfterIt) {
    OpenGood(image);
    Activate("PSP_GAME");
    Activate("USRDIR");
    const zt::IsoItem old = Item("/PSP_GAME/USRDIR/DATA.BIN");
    zt::WriteBytes(tmp / "same.bin", zt::RandomBytes(9000, 8));  // as many sectors as before
    host.files.push_back(tmp / "same.bin");
    host.answers.push_back(EAnswer::Yes);
    Select({"DATA.BIN"});
    dlg->OnReplace();
    const std::string asked = LastQuestion();
    EXPECT_TRUE(
        Contains(asked, ZOLT_Format("/PSP_GAME/USRDIR/DATA.BIN 原位写入: LBA %u, %u→9000字节", old.lba, old.size)))
        << asked;
    EXPECT_EQ(Item("/PSP_GAME/USRDIR/DATA.BIN").lba, old.lba);
    const Space s = IndependentSpace(image);
    EXPECT_TRUE(Contains(asked, ZOLT_Format("写入后 LBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , "
                                            "最大的空闲LBA block为: %u",
                                            s.total, s.free, s.runs, s.largest)))
        << asked;
    EXPECT_FALSE(Contains(asked, "ISO将扩容")) << "nothing grows";
}

TEST_F(PlanQuestion, DropShowsNewFilesAndNoWritesNothing) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    zt::WriteTree(tmp / "src", {{"DROP1.BIN", zt::RandomBytes(3000, 1)}, {"DROP2.BIN", "two"}});
    host.answers.push_back(EAnswer::No);
    dlg->OnDropFiles({tmp / "src" / "DROP1.BIN", tmp / "src" / "DROP2.BIN"});
    ASSERT_EQ(host.questions.size(), 1u);
    const std::string asked = LastQuestion();
    ExpectUntouched(before);
    EXPECT_FALSE(Listed("DROP1.BIN"));

    host.answers.push_back(EAnswer::Yes);
    dlg->OnDropFiles({tmp / "src" / "DROP1.BIN", tmp / "src" / "DROP2.BIN"});
    const zt::IsoItem one = Item("/DROP1.BIN");
    const zt::IsoItem two = Item("/DROP2.BIN");
    EXPECT_TRUE(Contains(asked, ZOLT_Format("新文件 /DROP1.BIN: LBA %u, 3000字节\r\n", one.lba))) << asked;
    EXPECT_TRUE(Contains(asked, ZOLT_Format("新文件 /DROP2.BIN: LBA %u, 3字节\r\n", two.lba))) << asked;
}

// The plan of a large drop reads every file: Cancel stops it, nothing is asked or written,
// and the status box says so.
TEST_F(PlanQuestion, PlanningCanBeStopped) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    zt::WriteTree(tmp / "src", {{"BIG.BIN", zt::RandomBytes(3 << 20, 5)}});
    host.cancelAfterUpdates = host.busyUpdates;
    dlg->OnDropFiles({tmp / "src" / "BIG.BIN"});
    EXPECT_EQ(host.busyLabels.back(), "正在计算写入位置...");
    EXPECT_TRUE(host.questions.empty()) << LastQuestion();
    ExpectUntouched(before);
    EXPECT_FALSE(Listed("BIG.BIN"));
    EXPECT_EQ(Status().substr(Status().rfind("\r\n") + 2), "已取消,ISO未改变");
}

TEST_F(PlanQuestion, LongPlansShowTwelveLinesAndTheCount) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    std::vector<zt::TreeItem> items = {{"PACK", "", true}};
    for (int i = 0; i < 20; ++i) items.push_back({"PACK/F" + std::to_string(10 + i) + ".BIN", "x"});
    zt::WriteTree(tmp / "src", items);
    host.answers.push_back(EAnswer::No);
    dlg->OnDropFiles({tmp / "src" / "PACK"});
    const std::string asked = LastQuestion();
    ExpectUntouched(before);
    EXPECT_FALSE(Has("/PACK"));
    // The new folder and its 20 files: 21 lines, 12 of them shown between the head and the count.
    const size_t nHead = asked.find("\r\n") + 2;
    const size_t nCount = asked.find("…等");
    ASSERT_NE(nCount, std::string::npos) << asked;
    size_t nShown = 0;
    for (size_t pos = asked.find("\r\n", nHead); pos != std::string::npos && pos < nCount; pos = asked.find("\r\n", pos + 2))
        ++nShown;
    EXPECT_EQ(nShown, kPlanLinesShown) << asked;
    EXPECT_TRUE(Contains(asked, "新文件夹 /PACK: LBA ")) << asked;
    EXPECT_TRUE(Contains(asked, "…等 21 项\r\n")) << asked;
}

TEST_F(PlanQuestion, PatchShowsItsPlanAndNoWritesNothing) {
    // A patch that adds /NEW.BIN, made from a copy changed with the tool.
    const fs::path original = CopySample("orig.iso");
    const fs::path modified = CopySample("mod.iso");
    zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(7000, 3));
    {
        CUmdTool mod;
        ASSERT_TRUE(mod.Open(modified, true, 2));
        ASSERT_TRUE(mod.Import(tmp / "NEW.BIN", "")) << mod.GetErrorText();
    }
    const fs::path patch = tmp / "add.zopk";
    {
        CUmdTool mod, orig;
        ASSERT_TRUE(mod.Open(modified, false, 2));
        ASSERT_TRUE(orig.Open(original, false, 2));
        CZOLT_File out;
        ASSERT_TRUE(out.OpenFile(patch, 4, 3));
        ASSERT_TRUE(mod.CreatePatch(orig, out, false)) << mod.GetErrorText();
    }
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    host.files.push_back(patch);
    host.answers.push_back(EAnswer::No);
    dlg->OnApplyPatch();
    ASSERT_EQ(host.questions.size(), 1u);
    const std::string asked = LastQuestion();
    ExpectUntouched(before);

    host.files.push_back(patch);
    host.answers.push_back(EAnswer::Yes);
    dlg->OnApplyPatch();
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"打补丁成功"});
    EXPECT_TRUE(Contains(asked, ZOLT_Format("新文件 /NEW.BIN: LBA %u, 7000字节\r\n", Item("/NEW.BIN").lba))) << asked;
}

}  // namespace
