// Every writing operation is one transaction: a power cut or a kill at any moment leaves the
// next open with the image exactly as before or exactly as after it (after, if it reported
// success), and the last finished operation can be undone while nothing else changed the image.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "file/ZOLT_File.h"
#include "file/ZOLT_SideFiles.h"
#include "file/ZOLT_memFile.h"
#include "support/CrashWorld.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

// Formats 0-2 are the sector formats; the compressed ones follow, packed from the 2048-byte
// image by the independent packer (tests/support/blockimg.py).
const char* const kPacked[] = {"cso1", "zso", "cso2"};
constexpr int kFormats = 3 + int(std::size(kPacked));

// The sample image in every format, the sources the operations read and, for each format, a
// patch that replaces one file and adds another. Made once for the whole program.
struct Shared {
    zt::TempDir dir;
    fs::path images[kFormats];
    fs::path fullFolderImages[kFormats];  // /EMPTYDIR filled to its last byte: one more entry moves it
    std::string patches[kFormats];
    fs::path smaller, larger, tail, folder;

    Shared() {
        for (int mode = 0; mode < 3; ++mode) images[mode] = zt::MakeSampleIso(dir.path(), mode);
        for (int mode = 3; mode < kFormats; ++mode) {
            images[mode] = dir / (std::string("sample.") + kPacked[mode - 3]);
            const zt::CmdResult r = zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) +
                                                                               "/tests/support/blockimg.py") +
                                               " pack " + kPacked[mode - 3] + " " + zt::ShellQuote(images[0].string()) +
                                               " " + zt::ShellQuote(images[mode].string()) + " --plain-every 5");
            EXPECT_EQ(r.code, 0) << r.err;
        }
        smaller = dir / "smaller.bin";
        zt::WriteBytes(smaller, zt::RandomBytes(9000, 1));
        larger = dir / "larger.bin";
        zt::WriteBytes(larger, zt::RandomBytes(60000, 2));
        tail = dir / "tail.bin";
        zt::WriteBytes(tail, zt::RandomBytes(3000, 3));
        folder = dir / "NEWDIR";
        zt::WriteTree(folder, {{"A.BIN", zt::RandomBytes(5000, 4)},
                               {"SUB", "", true},
                               {"SUB/B.BIN", zt::RandomBytes(70000, 5)},
                               {"C.BIN", ""}});
        for (int mode = 0; mode < kFormats; ++mode) patches[mode] = MakePatch(mode);
        for (int mode = 0; mode < kFormats; ++mode) fullFolderImages[mode] = FillEmptyDir(mode);
    }

    fs::path FillEmptyDir(int mode) {
        const fs::path full = dir / ("full" + std::to_string(mode));
        fs::copy_file(images[mode], full, fs::copy_options::overwrite_existing);
        CUmdTool t;
        EXPECT_TRUE(t.Open(full, true, 2));
        for (int i = 0; i < 34; ++i) {  // 56-byte records up to offset 2000
            const fs::path empty = dir / ("FILL" + std::to_string(1000 + i));
            zt::WriteBytes(empty, "");
            EXPECT_TRUE(t.Import(empty, "/EMPTYDIR")) << t.GetErrorText();
        }
        return full;
    }

    std::string MakePatch(int mode) {
        const fs::path modified = dir / ("modified" + std::to_string(mode));
        fs::copy_file(images[mode], modified, fs::copy_options::overwrite_existing);
        {
            CUmdTool m;
            EXPECT_TRUE(m.Open(modified, true, 2));
            EXPECT_TRUE(m.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", larger)) << m.GetErrorText();
            EXPECT_TRUE(m.Import(tail, "/PSP_GAME")) << m.GetErrorText();
        }
        CUmdTool original, m;
        EXPECT_TRUE(original.Open(images[mode], false, 2));
        EXPECT_TRUE(m.Open(modified, false, 2));
        CZOLT_memFile patch;
        EXPECT_TRUE(m.CreatePatch(original, patch, true)) << m.GetErrorText();
        return std::string(reinterpret_cast<const char*>(patch.Data()), size_t(patch.GetFileSize()));
    }
};

Shared& S() {
    static Shared s;
    return s;
}

struct Op {
    const char* what;
    std::function<bool(CUmdTool&)> run;
    bool bOnFullFolder = false;  // runs on the image whose /EMPTYDIR is full
};

const fs::path& BaseImage(const Op& op, int mode) {
    return op.bOnFullFolder ? S().fullFolderImages[mode] : S().images[mode];
}

bool ApplyPatch(CUmdTool& tool, int mode) {
    CZOLT_memFile patch;
    const std::string& bytes = S().patches[mode];
    if (patch.Write(bytes.data(), uint32_t(bytes.size())) != bytes.size() || !patch.Seek(0)) return false;
    int damaged = -1;
    return tool.ApplyPatch(patch, damaged);
}

// The operations, each reading its sources from the shared folder.
std::vector<Op> Ops(int mode) {
    return {
        {"replace in place", [](CUmdTool& t) { return t.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", S().smaller); }},
        {"replace that moves", [](CUmdTool& t) { return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", S().larger); }},
        {"replace of the last file, growing the image",
         [](CUmdTool& t) { return t.ReplaceFile("", "F2049.BIN", S().larger); }},
        {"write at an offset", [](CUmdTool& t) { return t.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 1000, S().tail); }},
        {"growth", [](CUmdTool& t) { return t.AddSectors(7); }},
        {"folder import", [](CUmdTool& t) { return t.ImportDir(S().folder, "/PSP_GAME"); }},
        {"patch", [mode](CUmdTool& t) { return ApplyPatch(t, mode); }},
        {"new file into a full folder, which moves", [](CUmdTool& t) { return t.Import(S().tail, "/EMPTYDIR"); },
         true},
    };
}

// Runs op on image with the power going after `budget` changes (-1: never). Returns whether
// the operation reported success; the world keeps what it left.
bool RunWithPowerCut(const fs::path& image, const Op& op, zt::CrashWorld& world) {
    CUmdTool tool;
    EXPECT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
    zt::CrashFile io(world, world.Image(), true);
    tool.Image()->m_pIo = &io;
    tool.Image()->m_pSide = std::make_unique<zt::CrashSideFiles>(world);
    const bool bOk = op.run(tool);
    tool.Image()->m_pIo = &tool.Image()->m_File;
    return bOk;
}

class PowerCut : public ::testing::TestWithParam<int> {};

// At every change an operation makes (each write, flush, creation, rename and removal), the
// power goes, with the disk caches lost or written back. The next open finds the image as
// before or as after, never between, and as after whenever success was reported.
TEST_P(PowerCut, EveryCrashPointLeavesBeforeOrAfter) {
    const int mode = GetParam();
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    for (const Op& op : Ops(mode)) {
        SCOPED_TRACE(op.what);
        const std::string before = zt::ReadBytes(BaseImage(op, mode));
        zt::WriteBytes(image, before);
        zt::CrashWorld whole(before);
        ASSERT_TRUE(RunWithPowerCut(image, op, whole));
        ASSERT_EQ(whole.Image().dur, whole.Image().cur) << "a finished operation is on disk";
        ASSERT_NE(whole.Image().cur, before);
        for (int64_t n = 0; n < whole.changes; ++n) {
            for (int nCache = 0; nCache < 3; ++nCache) {
                // Both caches lost, both written back, or only the image's written back.
                const bool bImageCacheLost = nCache == 0, bSideCacheLost = nCache != 1;
                SCOPED_TRACE("power cut after " + std::to_string(n) + " changes, cache case " + std::to_string(nCache));
                zt::WriteBytes(image, before);
                zt::CrashWorld world(before);
                world.budget = n;
                const bool bReported = RunWithPowerCut(image, op, world);
                world.LeaveOnDisk(image, bImageCacheLost, bSideCacheLost);
                CUmdTool again;
                ASSERT_TRUE(again.Open(image, false, 2)) << again.GetErrorText();
                again.Close();
                const std::string found = zt::ReadBytes(image);
                // Records carry the time they were written, so "after" is this run's own image
                // once every image change was made (the last one is its flush).
                const bool bImageDone = n >= whole.lastImageChange;
                const std::string& after = world.Image().cur;
                EXPECT_TRUE(found == before || (bImageDone && found == after));
                if (bReported) {
                    EXPECT_TRUE(bImageDone && found == after) << "reported success, then lost";
                }
                EXPECT_FALSE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PowerCut, ::testing::Range(0, kFormats));

// An operation of several small files (a folder, a drop of several items, a patch) saves everything it will overwrite first and makes the
// journal durable then and at its end only (a seal is two flushes), not before each file.
TEST(PlannedAhead, FolderImportDropAndPatchFlushTheJournalTwice) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    const Op planned[] = {
        {"folder import", [](CUmdTool& t) { return t.ImportDir(S().folder, "/PSP_GAME"); }},
        {"drop of several items", [](CUmdTool& t) { return t.ImportAll({S().smaller, S().tail, S().folder}, "/PSP_GAME"); }},
        {"patch", [](CUmdTool& t) { return ApplyPatch(t, 2); }},
    };
    for (const Op& op : planned) {
        SCOPED_TRACE(op.what);
        const std::string before = zt::ReadBytes(S().images[2]);
        zt::WriteBytes(image, before);
        zt::CrashWorld world(before);
        ASSERT_TRUE(RunWithPowerCut(image, op, world));
        EXPECT_LE(world.sideFlushes, 4);
        EXPECT_NE(world.Image().cur, before);
    }
}

// A replace in place in a compressed image saves the index entries and the blocks it rewrites
// together: one seal of the journal for them (a seal is two flushes), not one for each.
TEST(PlannedAhead, CompressedRewriteSealsTheJournalOnceForIndexAndBlocks) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.cso";
    const Op op = Ops(3)[0];
    ASSERT_EQ(op.what, std::string("replace in place"));
    const std::string before = zt::ReadBytes(S().images[3]);
    zt::WriteBytes(image, before);
    zt::CrashWorld world(before);
    ASSERT_TRUE(RunWithPowerCut(image, op, world));
    // Two seals while writing (the blocks, then the folder record's time) and the commit's.
    EXPECT_LE(world.sideFlushes, 6);
    EXPECT_NE(world.Image().cur, before);
}

// The image's file kills the process at its Nth write: a real kill -9 in the middle of an
// operation, with the real journal beside the image.
class KillAtWrite : public CZOLT_xFile {
public:
    KillAtWrite(CZOLT_xFile& inner, int nKillAt) : m_Inner(inner), m_nLeft(nKillAt) {}
    uint32_t Write(const void* p, uint32_t n) override {
        if (m_nLeft-- == 0) ::raise(SIGKILL);
        return m_Inner.Write(p, n);
    }
    uint32_t Read(void* p, uint32_t n) override { return m_Inner.Read(p, n); }
    void Close() override { m_Inner.Close(); }
    int64_t GetFileSize() override { return m_Inner.GetFileSize(); }
    bool SetFileLength(int64_t n) override { return m_Inner.SetFileLength(n); }
    int64_t Tell() override { return m_Inner.Tell(); }
    bool Seek(int64_t n) override { return m_Inner.Seek(n); }
    uint32_t GetCRC32() override { return m_Inner.GetCRC32(); }
    bool IsOpen() override { return m_Inner.IsOpen(); }
    bool CanRead() override { return m_Inner.CanRead(); }
    bool CanWrite() override { return m_Inner.CanWrite(); }
    bool Flush() override { return m_Inner.Flush(); }
    bool Reserve(int64_t n) override { return m_Inner.Reserve(n); }
private:
    CZOLT_xFile& m_Inner;
    int m_nLeft;
};

TEST(Kill, KilledOperationIsRolledBackAtTheNextOpen) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    // Raw images write the new sectors of a growth before anything in use: a kill there
    // leaves a longer image and a journal without saved bytes.
    for (int mode : {0, 2})
    for (const Op& op : Ops(mode)) {
        SCOPED_TRACE(std::string(op.what) + ", format " + std::to_string(mode));
        const std::string before = zt::ReadBytes(BaseImage(op, mode));
        zt::TempDir baseView;
        const size_t nListed = zt::IsoinfoList(zt::PlainView(BaseImage(op, mode), baseView.path())).size();
        for (int nKillAt : {0, 1, 3}) {
            SCOPED_TRACE("killed at write " + std::to_string(nKillAt));
            zt::WriteBytes(image, before);
            const pid_t pid = ::fork();
            if (pid == 0) {
                CUmdTool tool;
                if (!tool.Open(image, true, 2)) ::_exit(2);
                KillAtWrite killer(tool.Image()->m_File, nKillAt);
                tool.Image()->m_pIo = &killer;
                (void)op.run(tool);
                ::_exit(3);  // the operation made fewer writes than asked
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (!WIFSIGNALED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 3);
                continue;
            }
            ASSERT_TRUE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
            // A reader that is not this program sees the half-written image until it is opened.
            CUmdTool again;
            ASSERT_TRUE(again.Open(image, false, 2)) << again.GetErrorText();
            EXPECT_EQ(again.RecoveryNote(), "发现被中断的操作,已把ISO恢复到该操作之前的状态");
            again.Close();
            EXPECT_TRUE(zt::ReadBytes(image) == before);
            EXPECT_FALSE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
            zt::TempDir view;
            EXPECT_EQ(zt::IsoinfoList(zt::PlainView(image, view.path())).size(), nListed);
        }
    }
}

// Undo brings back the image as before the last operation, byte for byte, once; and refuses
// when the image changed since.
TEST(Undo, RestoresTheImageBeforeTheLastOperation) {
    zt::TempDir scratch;
    for (int mode = 0; mode < kFormats; ++mode) {
        const fs::path image = scratch / ("game" + std::to_string(mode) + ".iso");
        for (const Op& op : Ops(mode)) {
            SCOPED_TRACE(std::string(op.what) + ", format " + std::to_string(mode));
            zt::WriteBytes(image, zt::ReadBytes(BaseImage(op, mode)));
            std::string before;
            {
                // A first operation, so undo must stop at the second one's start.
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(image, true, 2));
                ASSERT_TRUE(tool.ReplaceFile("", "F1.BIN", S().tail)) << tool.GetErrorText();
                before = zt::ReadBytes(image);
                ASSERT_TRUE(op.run(tool)) << tool.GetErrorText();
                const CZOLT_Journal::UndoInfo info = tool.UndoState();
                EXPECT_TRUE(info.bPresent && info.bUsable) << info.strWhy;
                EXPECT_GT(info.nBytes, 0);
            }
            const std::string after = zt::ReadBytes(image);
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2));
            ASSERT_TRUE(tool.Undo()) << tool.GetErrorText();
            EXPECT_TRUE(zt::ReadBytes(image) == before);
            EXPECT_FALSE(tool.Undo()) << "one level";
            EXPECT_NE(tool.GetErrorText().find("没有可撤销的操作"), std::string::npos) << tool.GetErrorText();
            // The image reads back whole after the undo, in the same session.
            ListEntry e;
            EXPECT_TRUE(tool.GetEntryInfo("/PSP_GAME/SYSDIR", "EBOOT.BIN", e)) << tool.GetErrorText();
            EXPECT_FALSE(after == before);
        }
    }
}

// The user stops a write at any of its progress reports: the operation fails saying so, the
// image is byte for byte as before, no journal is left and the undo data of the operation before
// it still works.
TEST(Stop, EveryReportLeavesTheImageAsBefore) {
    zt::TempDir scratch;
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<Op> ops = Ops(mode);
        ops.push_back({"drop of a file and a folder",
                       [](CUmdTool& t) { return t.ImportAll({S().tail, S().folder}, "/PSP_GAME"); }});
        const fs::path image = scratch / ("game" + std::to_string(mode) + ".iso");
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(op.what) + ", format " + std::to_string(mode));
            int nReports = 0;
            {
                zt::WriteBytes(image, zt::ReadBytes(BaseImage(op, mode)));
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(image, true, 2));
                tool.SetProgress([&](uint64_t, uint64_t) { return ++nReports, true; });
                ASSERT_TRUE(op.run(tool)) << tool.GetErrorText();
            }
            for (int nStopAt = 1; nStopAt <= nReports; ++nStopAt) {
                SCOPED_TRACE("stopped at report " + std::to_string(nStopAt) + " of " + std::to_string(nReports));
                zt::WriteBytes(image, zt::ReadBytes(BaseImage(op, mode)));
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(image, true, 2));
                ASSERT_TRUE(tool.ReplaceFile("", "F1.BIN", S().tail)) << tool.GetErrorText();
                const std::string before = zt::ReadBytes(image);
                int nSeen = 0;
                tool.SetProgress([&](uint64_t, uint64_t) { return ++nSeen < nStopAt; });
                EXPECT_FALSE(op.run(tool));
                tool.SetProgress({});
                EXPECT_TRUE(tool.StoppedUnchanged());
                EXPECT_EQ(tool.GetErrorText(), std::string(CUmdTool::kStoppedText) + "\r\n本次操作已撤回,ISO未改变");
                EXPECT_TRUE(zt::ReadBytes(image) == before);
                EXPECT_FALSE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal)));
                ASSERT_TRUE(tool.Undo()) << tool.GetErrorText();
                EXPECT_TRUE(zt::ReadBytes(image) == zt::ReadBytes(BaseImage(op, mode))) << "undid the replace before";
            }
            // Growth moves no bytes from a source and is not stopped.
            EXPECT_EQ(nReports > 0, std::string(op.what) != "growth") << nReports;
        }
    }
}

// Where the image holds the start of source's content (which a change wrote there); raw
// sectors split longer runs.
size_t NewContentAt(const std::string& image, const fs::path& source) {
    const size_t at = image.find(zt::ReadBytes(source).substr(0, 1024));
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0 : at;
}

TEST(Undo, RefusedAfterAnOutsideChange) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    fs::copy_file(S().images[0], image);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2));
        ASSERT_TRUE(tool.ReplaceFile("", "F1.BIN", S().tail));
    }
    // Another program writes one byte of what the change wrote.
    std::string bytes = zt::ReadBytes(image);
    bytes[NewContentAt(bytes, S().tail)] ^= 1;
    zt::WriteBytes(image, bytes);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, true, 2));
    EXPECT_FALSE(tool.UndoState().bUsable);
    EXPECT_FALSE(tool.Undo());
    EXPECT_NE(tool.GetErrorText().find("不能撤销: ISO在上次操作之后被改动过"), std::string::npos) << tool.GetErrorText();
    tool.Close();
    EXPECT_TRUE(zt::ReadBytes(image) == bytes);
}

// Whether the image changed since is told by its content, not by its modification time: the
// time may be kept by a program that changed bytes, or differ where nothing changed (the undo
// data made by the build for the other system, a copy of the image).
TEST(Undo, DecidesByContentNotByModificationTime) {
    struct Case {
        const char* what;
        // Acts on the image after its change; before and after are its bytes around the change.
        std::function<void(const fs::path& image, const std::string& before, const std::string& after)> meddle;
        bool bUndoes;
    };
    const Case cases[] = {
        {"a byte the change wrote changed, the modification time kept",
         [](const fs::path& image, const std::string&, const std::string& after) {
             const auto t = fs::last_write_time(image);
             std::string bytes = after;
             bytes[NewContentAt(after, S().smaller) + 100] ^= 0x20;
             zt::WriteBytes(image, bytes);
             fs::last_write_time(image, t);
         },
         false},
        {"the size changed, the modification time kept",
         [](const fs::path& image, const std::string&, const std::string&) {
             const auto t = fs::last_write_time(image);
             fs::resize_file(image, fs::file_size(image) + 2048);
             fs::last_write_time(image, t);
         },
         false},
        {"only the modification time changed",
         [](const fs::path& image, const std::string&, const std::string&) {
             fs::last_write_time(image, fs::last_write_time(image) - std::chrono::hours(30));
         },
         true},
        {"a later operation rolled back",
         [](const fs::path& image, const std::string&, const std::string&) {
             CUmdTool tool;
             ASSERT_TRUE(tool.Open(image, true, 2));
             CZOLT_ISO_Raw::Txn txn(*tool.Image());
             const std::string junk(2048, 'x');
             ASSERT_TRUE(tool.Image()->WriteSector(junk.data(), 17));
             txn.Abort();
         },
         true},
        {"a later operation interrupted, rolled back by the next open",
         [](const fs::path& image, const std::string&, const std::string& after) {
             const pid_t pid = ::fork();
             if (pid == 0) {
                 CUmdTool tool;
                 if (!tool.Open(image, true, 2)) ::_exit(2);
                 CZOLT_ISO_Raw::Txn unfinished(*tool.Image());
                 ::_exit(tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", S().larger) ? 0 : 3);
             }
             int status = 0;
             ASSERT_EQ(::waitpid(pid, &status, 0), pid);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
             ASSERT_FALSE(zt::ReadBytes(image) == after);
             CUmdTool tool;
             ASSERT_TRUE(tool.Open(image, true, 2));
             ASSERT_EQ(tool.Image()->m_nRecovery, CZOLT_Journal::Recovery::kRolledBack);
         },
         true},
    };
    zt::TempDir scratch;
    for (int mode : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(mode));
            const fs::path image = scratch / "game.iso";
            const std::string before = zt::ReadBytes(S().images[mode]);
            zt::WriteBytes(image, before);
            for (ZOLT_Side side : {ZOLT_Side::kJournal, ZOLT_Side::kUndo})
                fs::remove(CZOLT_DiskSideFiles::PathFor(image, side));
            {
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(image, true, 2));
                ASSERT_TRUE(tool.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", S().smaller)) << tool.GetErrorText();
            }
            const std::string after = zt::ReadBytes(image);
            c.meddle(image, before, after);
            if (HasFatalFailure()) return;
            const std::string meddled = zt::ReadBytes(image);
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2));
            const CZOLT_Journal::UndoInfo info = tool.UndoState();
            EXPECT_TRUE(info.bPresent);
            EXPECT_EQ(info.bUsable, c.bUndoes) << info.strWhy;
            EXPECT_EQ(tool.Undo(), c.bUndoes) << tool.GetErrorText();
            tool.Close();
            if (c.bUndoes) {
                EXPECT_TRUE(zt::ReadBytes(image) == before);
            } else {
                EXPECT_NE(tool.GetErrorText().find("不能撤销: ISO在上次操作之后被改动过"), std::string::npos)
                    << tool.GetErrorText();
                EXPECT_TRUE(zt::ReadBytes(image) == meddled);
            }
        }
    }
}

}  // namespace
