// The image commands: expand, apply a patch, create a patch.
#include "tool/ZOLT_MessageText.h"
#include "WindowFixture.h"

namespace {

using namespace uit;

// Passes reads to the image file and refuses every write: a disk that fails mid-operation.
class RefuseWrites : public CZOLT_xFile {
public:
    // Keeps a reference, so the wrapped file has to outlive this object.
    explicit RefuseWrites(CZOLT_xFile& base) : m_base(base) {}
    uint32_t Read(void* p, uint32_t n) override { return m_base.Read(p, n); }
    // Zero bytes written is how the failure is reported; reads and seeks still work, so work up to
    // the first write goes on as usual.
    uint32_t Write(const void*, uint32_t) override { return 0; }
    void Close() override { m_base.Close(); }
    int64_t GetFileSize() override { return m_base.GetFileSize(); }
    // Refused as well, so an image that tries to grow before it writes meets the same failing
    // disk.
    bool SetFileLength(int64_t) override { return false; }
    int64_t Tell() override { return m_base.Tell(); }
    bool Seek(int64_t n) override { return m_base.Seek(n); }
    uint32_t GetCRC32() override { return m_base.GetCRC32(); }
    bool IsOpen() override { return m_base.IsOpen(); }
    bool CanRead() override { return m_base.CanRead(); }
    bool CanWrite() override { return m_base.CanWrite(); }

private:
    CZOLT_xFile& m_base;
};

// Drives the dialog's image commands through a scripted host: a test queues picks, numbers and
// answers on the host, calls the command, then checks the boxes shown and the bytes left on disk.
// Queue order has to match the order in which the command asks.
class ImageCommands : public WindowTest {
protected:
    // A copy of the sample with F1.BIN changed and NEW.BIN added, made with the tool directly.
    fs::path MakeModified(const std::string& name) {
        // Works on its own copy, so the fixture's image stays equal to the sample and a patch made
        // from these copies still fits it.
        const fs::path modified = CopySample(name);
        // One replaced file and one added file, so a patch has to carry both kinds of change. At
        // 7000 bytes NEW.BIN fills three 2048-byte sectors and 856 bytes of a fourth.
        zt::WriteTree(tmp / "changes", {{"F1.BIN", "changed content"}, {"NEW.BIN", zt::RandomBytes(7000, 3)}});
        CUmdTool tool;
        // EXPECT is used here because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a path. After a failure the helper therefore runs on,
        // and later failures may follow from the first.
        EXPECT_TRUE(tool.Open(modified, true, 2)) << tool.GetErrorText();
        // The imported file's own name selects the entry: F1.BIN exists in the sample and is
        // replaced, NEW.BIN is added.
        EXPECT_TRUE(tool.Import(tmp / "changes" / "F1.BIN", "")) << tool.GetErrorText();
        EXPECT_TRUE(tool.Import(tmp / "changes" / "NEW.BIN", "")) << tool.GetErrorText();
        return modified;
    }
    // A patch from the sample to MakeModified's image, made with the tool directly.
    fs::path MakePatch(bool verify) {
        const fs::path original = CopySample("patch_base.iso");
        const fs::path modified = MakeModified("patch_mod.iso");
        // The name differs by kind, and the start-file test expects to find crc.zopk in the
        // picker's title.
        const fs::path patch = tmp / (verify ? "crc.zopk" : "plain.zopk");
        CUmdTool mod, orig;
        EXPECT_TRUE(mod.Open(modified, false, 2));
        EXPECT_TRUE(orig.Open(original, false, 2));
        CZOLT_File out;
        EXPECT_TRUE(out.OpenFile(patch, 4, 3));
        // Called on the modified image with the original as argument; the patch leads from the
        // argument to the image it is called on.
        EXPECT_TRUE(mod.CreatePatch(orig, out, verify)) << mod.GetErrorText();
        // Closed before the path is returned, since callers open the patch again by name.
        out.Close();
        return patch;
    }
    // bAsked: the patch's dry run succeeds, so the question with the plan comes.
    void ApplyWith(const fs::path& patch, bool bAsked = false) {
        host.files.push_back(patch);
        // Patches that fail before the question leave bAsked false, so no answer is queued that
        // nobody asks for.
        if (bAsked) host.answers.push_back(EAnswer::Yes);
        dlg->OnApplyPatch();
    }
    // answer: to the checksum question; deltas: to the question that follows it.
    void CreateWith(const fs::path& original, const fs::path& patch, std::optional<EAnswer> answer,
                    EAnswer deltas = EAnswer::No) {
        // The command asks for the original first and the patch to save second, so the two picks
        // are queued in that order.
        host.files.push_back(original);
        host.files.push_back(patch);
        if (answer) host.answers.push_back(*answer);
        // Cancel at the checksum question ends the command, so the delta question never comes and
        // gets no answer. An empty answer queues nothing for either question.
        if (answer && *answer != EAnswer::Cancel) host.answers.push_back(deltas);
        dlg->OnCreatePatch();
    }
};

TEST_F(ImageCommands, ExpandWithZeroChangesNothing) {
    OpenGood(image);
    const auto size = fs::file_size(image);
    // Zero is a number the user confirmed, unlike the nullopt of a cancelled prompt, and it still
    // must not bring up the success box.
    host.numbers.push_back(0u);
    dlg->OnExpand();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(fs::file_size(image), size);
}

TEST_F(ImageCommands, ExpandGrowsImageAndFigures) {
    OpenGood(image);
    // Figures are taken from the file by its path, not from the dialog, so they can be compared
    // with what the window claims.
    const Space before = IndependentSpace(image);
    const auto size = fs::file_size(image);
    host.numbers.push_back(100u);
    dlg->OnExpand();
    ASSERT_EQ(host.numberRequests.size(), 1u);
    EXPECT_EQ(host.numberRequests[0].caption, "扩容ISO");
    EXPECT_EQ(host.numberRequests[0].prompt, "输入要扩容LBA数\r\n每个LBA的大小为2048字节");
    EXPECT_EQ(host.numberRequests[0].initial, 0u);
    // The total after expansion has to fit a signed 32-bit sector number, so the limit shrinks
    // with the current size: an image of 1000 sectors may grow by at most 2147482647.
    EXPECT_EQ(host.numberRequests[0].max, 2147483647u - before.total);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"扩容成功"});
    // 100 sectors of 2048 bytes make the file 204800 bytes longer.
    EXPECT_EQ(fs::file_size(image), size + 100 * 2048);
    const Space after = IndependentSpace(image);
    EXPECT_EQ(after.total, before.total + 100);
    // Total and free rise by the same 100, so the used space is unchanged.
    EXPECT_EQ(after.free, before.free + 100);
    // Built from the figures read after the expansion, so a status line that was not refreshed
    // fails here.
    EXPECT_EQ(Status(), Shown(ExpectedStatus(2, 5, after)));
}

TEST_F(ImageCommands, ExpandAsksForSectorCountWithRawSectorSize) {
    // This variant has 2352-byte sectors; the prompt has to state the sector size of the open
    // image, not a fixed 2048.
    const fs::path raw = CopySample("work_m1.bin", 1);
    OpenGood(raw);
    // A cancelled number prompt: the request is recorded, but no box follows.
    host.numbers.push_back(std::nullopt);
    dlg->OnExpand();
    ASSERT_EQ(host.numberRequests.size(), 1u);
    EXPECT_EQ(host.numberRequests[0].prompt, "输入要扩容LBA数\r\n每个LBA的大小为2352字节");
    EXPECT_EQ(host.numberRequests[0].kind, ENumberKind::SectorCount);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ImageCommands, ReadOnlyImageIgnoresExpandAndApply) {
    // Taken before OpenGood, so the image is already read-only when the dialog opens it.
    ReadOnlyHold hold(image);
    OpenGood(image);
    // Nothing is queued for either command, as both have to return before they ask for a number or
    // a file.
    dlg->OnExpand();
    dlg->OnApplyPatch();
    EXPECT_TRUE(host.numberRequests.empty());
    EXPECT_EQ(host.fileRequests.size(), 1u) << "only the open picker was used";
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ImageCommands, ApplyPatchSucceeds) {
    // The checksums match because the fixture's image has the same content as the base the patch
    // was made from.
    const fs::path patch = MakePatch(true);
    OpenGood(image);
    ApplyWith(patch, true);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"打补丁成功"});
    EXPECT_EQ(host.fileRequests.back().strFilter,
              "补丁|*.zopk;*.xdelta;*.vcdiff;*.xd;*.delta;*.bps;*.ups;*.ips;*.ppf|所有文件|*.*||");
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    // Read through the path while the dialog still has the image open, so the patched data must
    // have reached the file by now.
    EXPECT_EQ(zt::IndependentRead(image, "/F1.BIN"), "changed content");
    EXPECT_EQ(zt::IndependentRead(image, "/NEW.BIN"), zt::ReadBytes(tmp / "changes" / "NEW.BIN"));
    // The list has to be rebuilt after patching; NEW.BIN was not in the sample.
    EXPECT_TRUE(Listed("NEW.BIN"));
}

// Started with a patch (opened from the file manager): the image it is for is asked for by
// name, opened, and the patch applied as the button applies it; an image started with opens.
TEST_F(ImageCommands, StartedWithAPatchAsksForItsImage) {
    const fs::path patch = MakePatch(true);
    // One pick is enough: the patch comes from the start argument and the picker asks for the
    // image. The Yes below answers the question with the plan.
    host.files.push_back(image);
    host.answers.push_back(EAnswer::Yes);
    dlg->OpenStartFile(patch);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_EQ(host.fileRequests[0].strTitle, "选择要打补丁的ISO: crc.zopk");
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"打补丁成功"});
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(zt::IndependentRead(image, "/F1.BIN"), "changed content");

    // Cancelled: nothing opens; an image (not a patch) opens at once.
    dlg->CloseImage();
    host.files.push_back(std::nullopt);
    dlg->OpenStartFile(patch);
    EXPECT_FALSE(dlg->Tool().IsImageOpen());
    dlg->OpenStartFile(image);
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    // One request for each of the two starts with a patch; the start with an image asked for
    // nothing.
    EXPECT_EQ(host.fileRequests.size(), 2u);
    // Still the success box from the first part, so neither the cancelled start nor the plain open
    // showed one.
    EXPECT_EQ(host.MessageTexts().size(), 1u);
}

// Cancel while the patch is written: rolled back, no box, the status line says so.
TEST_F(ImageCommands, ApplyStoppedByUserLeavesTheImageAsItWas) {
    const fs::path patch = MakePatch(true);
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    // The limit counts from the start of the test, so the updates made while opening are added in.
    // If opening made 7, the limit is 8.
    host.cancelAfterUpdates = host.busyUpdates + 1;  // past the plan, inside the writes
    ApplyWith(patch, true);
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    // Takes the text after the last line break, which is the final line of the status.
    EXPECT_EQ(Status().substr(Status().rfind("\r\n") + 2), "已取消,ISO未改变");
    EXPECT_FALSE(Listed("NEW.BIN"));
}

TEST_F(ImageCommands, ApplyFailingBeforeWritingKeepsImageOpen) {
    const fs::path notPatch = tmp / "junk.zopk";
    // The file opens and reads without trouble but is no patch, so the failure comes from its
    // content and before the plan question.
    zt::WriteBytes(notPatch, std::string(3000, 'j'));
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    ApplyWith(notPatch);
    ASSERT_EQ(host.messages.size(), 1u);
    // The dialog passes the tool's text through ZOLT_ForUser before showing it, so the expected
    // text takes the same route.
    EXPECT_EQ(host.messages[0].text, ZOLT_ForUser("打补丁失败\r\n\r\n失败原因:\r\n" + dlg->Tool().GetErrorText()));
    EXPECT_NE(dlg->Tool().GetErrorText().find("ZOLT-IsoFilePack"), std::string::npos);
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    // Nothing was written, which is why the dialog may keep the image open; compare the failure
    // during writing below.
    EXPECT_EQ(zt::ReadBytes(image), before);
}

TEST_F(ImageCommands, ApplyFailingWhileWritingClosesImage) {
    const fs::path patch = MakePatch(false);
    OpenGood(image);
    CZOLT_ISO_Interface* iso = dlg->Tool().Image();
    RefuseWrites refuse(iso->m_File);
    // Swapped in after the image has been opened normally, so the failure falls in the patching
    // and not in the opening. The wrapper still reads from m_File and has to live as long as m_pIo
    // points to it.
    iso->m_pIo = &refuse;
    ApplyWith(patch, true);  // the dry run writes to memory only and succeeds
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string prefix = "打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n";
    // A search from the end limited to position 0 matches just at the start, so this tests that
    // the text begins with the prefix. It separates a wrong heading from a wrong reason, which the
    // next check covers.
    EXPECT_EQ(host.messages[0].text.rfind(prefix, 0), 0u) << host.messages[0].text;
    EXPECT_EQ(host.messages[0].text, ZOLT_ForUser(prefix + dlg->Tool().GetErrorText()));
    // After a partial write the contents are in doubt, so the dialog closes the image and falls
    // back to the title and disabled list of an empty window.
    EXPECT_FALSE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0");
    EXPECT_FALSE(Enabled(EControl::List));
}

TEST_F(ImageCommands, ApplyWithUnreadablePatchFileSaysSoAndChangesNothing) {
    OpenGood(image);
    const std::string before = zt::ReadBytes(image);
    // Never created, so opening the picked patch fails before there is a plan to ask about.
    const fs::path missing = tmp / "gone.zopk";
    ApplyWith(missing);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "打开文件失败");
    // The text does not say which file failed; the caption carries the path.
    EXPECT_EQ(host.messages[0].caption, missing.string());
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
    EXPECT_EQ(zt::ReadBytes(image), before);
}

TEST_F(ImageCommands, ApplyPickerCancelledDoesNothing) {
    OpenGood(image);
    host.files.push_back(std::nullopt);
    dlg->OnApplyPatch();
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ImageCommands, CreatePatchWithAndWithoutChecksums) {
    const fs::path original = CopySample("original.iso");
    const fs::path modified = MakeModified("modified.iso");
    // The open image is the modified one; the original is chosen in the picker.
    OpenGood(modified);
    struct Row {
        EAnswer answer;
        const char* file;
        bool appliesToChangedOriginal;  // a checksummed patch refuses an original that differs
    };
    // Yes to checksums ties the patch to the exact original, No lets it apply to one whose F1.BIN
    // differs.
    for (const Row& row : {Row{EAnswer::Yes, "yes.zopk", false}, Row{EAnswer::No, "no.zopk", true}}) {
        host.messages.clear();
        const fs::path patch = tmp / row.file;
        CreateWith(original, patch, row.answer);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "成功创建补丁");
        EXPECT_EQ(host.messages[0].caption, patch.string());
        // Messages are cleared in each round but questions are not, so the two questions per round
        // add up to 2, then 4.
        ASSERT_EQ(host.questions.size(), row.answer == EAnswer::Yes ? 2u : 4u);
        // Counted from the end to reach this round's checksum question: index 0 in the first
        // round, 2 in the second.
        EXPECT_EQ(host.questions[host.questions.size() - 2].text, "制作补丁时，是否要检验原版文件的CRC32");
        EXPECT_EQ(host.questions.back().text,
                  "改动的文件只记录与原版的差异吗?\r\n"
                  "补丁会小很多,也能打在文件相同但布局不同的ISO上;需要本版本或更新的程序来打这个补丁");
        // The version is three characters at offset 16 of the patch file.
        EXPECT_EQ(zt::ReadBytes(patch).substr(16, 3), "1.0") << "without deltas, the described format";

        // Check the patch by applying it with the tool to originals, one with F1.BIN altered.
        for (bool altered : {false, true}) {
            // The same name is used in every pass, so this relies on CopySample replacing the
            // image patched in the pass before.
            const fs::path target = CopySample("target.iso");
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(target, true, 2));
            if (altered) {
                // A separate folder, because the file must be called F1.BIN to replace that entry,
                // and writing it to "changes" would spoil the source of the expected content. It
                // is no error if the folder exists from the first round.
                fs::create_directories(tmp / "alt");
                zt::WriteBytes(tmp / "alt" / "F1.BIN", "x");
                ASSERT_TRUE(tool.Import(tmp / "alt" / "F1.BIN", ""));
            }
            CZOLT_File in;
            ASSERT_TRUE(in.OpenFile(patch, 1, 3));
            int damaged = 0;
            // Of the four combinations one must fail: the checksummed patch on the altered
            // original. For that one the expression is !true || false, which is false.
            EXPECT_EQ(tool.ApplyPatch(in, damaged), !altered || row.appliesToChangedOriginal)
                << row.file << (altered ? " on altered original: " : ": ") << tool.GetErrorText();
            // Closed before the contents are read back through the path.
            tool.Close();
            if (!altered) {
                EXPECT_EQ(zt::IndependentRead(target, "/F1.BIN"), "changed content");
                EXPECT_EQ(zt::IndependentRead(target, "/NEW.BIN"), zt::ReadBytes(tmp / "changes" / "NEW.BIN"));
            }
        }
    }
    // The pickers: original image, then the patch with its default extension.
    ASSERT_GE(host.fileRequests.size(), 3u);
    // Request 0 is the picker OpenGood used, so the first creation owns requests 1 and 2.
    EXPECT_EQ(host.fileRequests[1].strTitle, "选择原版ISO...");
    EXPECT_EQ(host.fileRequests[1].strFilter, kImageFilter);
    EXPECT_TRUE(host.fileRequests[2].bSave);
    EXPECT_EQ(host.fileRequests[2].strDefExt, "zopk");
    EXPECT_EQ(host.fileRequests[2].strFilter, "*.zopk|*.zopk||");
}

// A patch made by xdelta3: the question names what it changes; the window then shows the
// patched image, read again.
TEST_F(ImageCommands, XdeltaPatchAsksWithItsPlanAndApplies) {
    const fs::path original = CopySample("xd_base.iso");
    const fs::path modified = MakeModified("xd_mod.iso");
    const fs::path patch = tmp / "game.xdelta";
    // Needs the xdelta3 program on the machine. The first path is the source, the second the
    // target and the third the delta to write; -f lets it overwrite.
    ASSERT_EQ(zt::RunCmd("xdelta3 -e -f -s " + zt::ShellQuote(original.string()) + " " +
                         zt::ShellQuote(modified.string()) + " " + zt::ShellQuote(patch.string())).code, 0);
    // An xdelta patch needs the exact source bytes, and this image is the same sample as
    // xd_base.iso.
    OpenGood(image);
    ApplyWith(patch, true);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].text.find("/F1.BIN"), std::string::npos) << host.questions[0].text;
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"打补丁成功"});
    // The delta rebuilds the whole target file, so the entire image can be compared here, not just
    // its two changed files.
    EXPECT_EQ(zt::ReadBytes(image), zt::ReadBytes(modified));
    EXPECT_TRUE(Listed("NEW.BIN"));
}

// Answered yes, the patch records F1.BIN's change as a delta (version 1.1) and still applies.
TEST_F(ImageCommands, CreatePatchWithDeltas) {
    const fs::path original = CopySample("original.iso");
    const fs::path modified = MakeModified("modified.iso");
    OpenGood(modified);
    const fs::path patch = tmp / "deltas.zopk";
    // No to checksums, Yes to deltas.
    CreateWith(original, patch, EAnswer::No, EAnswer::Yes);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"成功创建补丁"});
    EXPECT_EQ(zt::ReadBytes(patch).substr(16, 3), "1.1");
    // Applied to a fresh copy with the tool itself, so the result does not depend on the dialog's
    // apply command.
    const fs::path target = CopySample("target.iso");
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(target, true, 2));
    CZOLT_File file;
    ASSERT_TRUE(file.OpenFile(patch, 1, 3));
    int nDamaged = 0;
    ASSERT_TRUE(tool.ApplyPatch(file, nDamaged)) << tool.GetErrorText();
    tool.Close();
    EXPECT_EQ(zt::IndependentRead(target, "/F1.BIN"), "changed content");
}

TEST_F(ImageCommands, CreatePatchCancelledAtQuestionWritesNothing) {
    const fs::path original = CopySample("original.iso");
    OpenGood(image);
    const fs::path patch = tmp / "cancel.zopk";
    CreateWith(original, patch, EAnswer::Cancel);
    // The delta question was not reached.
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
    // The path had been picked before the question, but picking must not create the file.
    EXPECT_FALSE(fs::exists(patch));
}

TEST_F(ImageCommands, CreatePatchStoppedByUserRemovesPartialFile) {
    const fs::path original = CopySample("original.iso");
    const fs::path modified = MakeModified("modified.iso");
    OpenGood(modified);
    const fs::path patch = tmp / "stopped.zopk";
    // Equal to the updates counted so far, with no extra one allowed, so the stop comes early in
    // the creation itself.
    host.cancelAfterUpdates = host.busyUpdates;
    CreateWith(original, patch, EAnswer::No);
    // Shows that progress updates were counted at all; without them the cancel would have nothing
    // to act on.
    EXPECT_GT(host.busyUpdates, 0);
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    EXPECT_FALSE(fs::exists(patch));
}

TEST_F(ImageCommands, CreatePatchFailuresNameTheFileInTheCaption) {
    OpenGood(image);
    // Original that is not an image.
    const fs::path bogus = tmp / "bogus.iso";
    // 40000 bytes reach past sector 16, which ends at 34816 and is where an ISO keeps its first
    // volume descriptor, so the file is refused for its content and not for being too short.
    zt::WriteBytes(bogus, std::string(40000, 'x'));
    CreateWith(bogus, tmp / "a.zopk", EAnswer::Yes);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "打开ISO失败");
    EXPECT_EQ(host.messages[0].caption, bogus.string());
    // Patch file in a folder that does not exist.
    const fs::path original = CopySample("original.iso");
    const fs::path nowhere = tmp / "no" / "such" / "p.zopk";
    CreateWith(original, nowhere, EAnswer::Yes);
    // Messages are not cleared between the two parts, so the second failure is at index 1.
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, "打开文件失败");
    EXPECT_EQ(host.messages[1].caption, nowhere.string());
}

TEST_F(ImageCommands, CreatePatchRefusesToOverwriteAnImage) {
    const fs::path original = CopySample("original.iso");
    OpenGood(image);
    const std::string imageBefore = zt::ReadBytes(image);
    const std::string originalBefore = zt::ReadBytes(original);
    // Covers both images the command is using: the one open in the dialog and the one just picked
    // as the original.
    for (const fs::path& target : {image, original}) {
        host.messages.clear();
        CreateWith(original, target, EAnswer::Yes);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, target.string());
    }
    // Checked after both attempts, so this also shows that saving over one image did not touch the
    // other.
    EXPECT_EQ(zt::ReadBytes(image), imageBefore);
    EXPECT_EQ(zt::ReadBytes(original), originalBefore);
    EXPECT_TRUE(dlg->Tool().IsImageOpen());
}

TEST_F(ImageCommands, CreatePatchAgainstOtherGameReportsToolText) {
    // Another game: a different application-use field in the volume descriptor.
    const fs::path other = CopySample("other.iso");
    {
        std::string bytes = zt::ReadBytes(other);
        // Byte 883 of sector 16, file offset 33651. XOR with a non-zero value changes the byte
        // whatever it held before.
        bytes[16 * 2048 + 883] ^= 0x5A;
        zt::WriteBytes(other, bytes);
    }
    OpenGood(image);
    const fs::path patch = tmp / "other.zopk";
    // Checksums are declined, so the refusal has to come from comparing the games.
    CreateWith(other, patch, EAnswer::No);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "创建补丁失败\r\n两ISO是不同的游戏");
    EXPECT_EQ(host.messages[0].caption, patch.string());
    EXPECT_FALSE(fs::exists(patch)) << "an unfinished patch is removed";
}

// The user agreed to overwrite an existing patch: a creation that fails or is stopped keeps it
// as it was, and leaves no temporary file beside it.
TEST_F(ImageCommands, CreatePatchFailedOrStoppedKeepsTheExistingPatch) {
    const fs::path original = CopySample("original.iso");
    const fs::path other = CopySample("other.iso");
    {
        std::string bytes = zt::ReadBytes(other);
        bytes[16 * 2048 + 883] ^= 0x5A;  // another game
        zt::WriteBytes(other, bytes);
    }
    const fs::path modified = MakeModified("modified.iso");
    OpenGood(modified);
    // A folder of its own, since tmp also holds the images and the directory listing below has to
    // show the patch alone.
    const fs::path folder = tmp / "patches";
    fs::create_directories(folder);
    const fs::path patch = folder / "kept.zopk";
    zt::WriteBytes(patch, "the patch made yesterday");
    struct Case {
        const char* what;
        fs::path original;
        // Whether the run is cancelled through the host; otherwise it has to fail by itself.
        bool stop;
        // Boxes expected: none when the user stops it, one when it fails.
        size_t messages;
    };
    // The stopped case uses the matching original, so the cancel alone ends it; the failing case
    // uses the other game and is never cancelled.
    const Case cases[] = {
        {"stopped by the user", original, true, 0},
        {"failed", other, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        // Read anew for each case because the update count keeps growing; -1 switches the cancel
        // off.
        host.cancelAfterUpdates = c.stop ? host.busyUpdates : -1;
        CreateWith(c.original, patch, EAnswer::No);
        EXPECT_EQ(host.messages.size(), c.messages) << ::testing::PrintToString(host.MessageTexts());
        EXPECT_EQ(zt::ReadBytes(patch), "the patch made yesterday");
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path());
        // Exact equality with a single path means that neither a leftover temporary file nor a
        // missing patch goes unnoticed.
        EXPECT_EQ(names, std::vector<fs::path>{patch});
    }
    // And a creation that completes replaces it.
    host.cancelAfterUpdates = -1;
    CreateWith(original, patch, EAnswer::No);
    // The box from the failed case is still in the list, so the last one is checked.
    EXPECT_EQ(host.MessageTexts().back(), "成功创建补丁");
    EXPECT_NE(zt::ReadBytes(patch), "the patch made yesterday");
}

}  // namespace
