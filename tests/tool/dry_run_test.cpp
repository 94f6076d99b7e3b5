// Dry runs: for each kind of placement (a replace that stays, grows in place or moves, new
// files and folders, a full folder that grows, growth of the image, an offset write, a failure)
// the plan of the dry run is what the real write then does, line for line, with the same
// growth and free space after it; the dry run leaves the image and its undo data byte for byte
// as they were; and the real result agrees with isoinfo.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "support/FailingIo.h"
#include "support/FaultPlan.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* what;
    std::function<bool(CUmdTool&, const fs::path& in)> setup;  // real writes first (may be null)
    std::function<bool(CUmdTool&, const fs::path& in)> op;
};

fs::path Input(const fs::path& in, const std::string& name, size_t n) {
    fs::create_directories(in);
    zt::WriteBytes(in / name, zt::RandomBytes(n, uint32_t(n + name.size())));
    return in / name;
}

std::vector<Case> Cases() {
    const char* sys = "/PSP_GAME/SYSDIR";
    return {
        {"replace that stays", nullptr,
         [=](CUmdTool& t, const fs::path& in) { return t.ReplaceFile(sys, "EBOOT.BIN", Input(in, "E.BIN", 5000)); }},
        {"replace that grows in place", nullptr,
         [](CUmdTool& t, const fs::path& in) {
             return t.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", Input(in, "D.BIN", 20000));
         }},
        {"replace that moves", nullptr,
         [](CUmdTool& t, const fs::path& in) { return t.ReplaceFile("", "F1.BIN", Input(in, "F.BIN", 3000)); }},
        {"new file", nullptr,
         [=](CUmdTool& t, const fs::path& in) { return t.Import(Input(in, "NEW.BIN", 3000), sys); }},
        {"new folder with files", nullptr,
         [](CUmdTool& t, const fs::path& in) {
             Input(in / "NEWDIR", "A.BIN", 100);
             Input(in / "NEWDIR", "B.BIN", 5000);
             return t.Import(in / "NEWDIR", "");
         }},
        {"new file into a full folder",
         [](CUmdTool& t, const fs::path& in) {
             for (int i = 0; i < 34; ++i)
                 if (!t.Import(Input(in, "FILL" + std::to_string(1000 + i), 0), "/EMPTYDIR")) return false;
             return true;
         },
         [](CUmdTool& t, const fs::path& in) { return t.Import(Input(in, "FULL.BIN", 10), "/EMPTYDIR"); }},
        {"offset write", nullptr,
         [=](CUmdTool& t, const fs::path& in) { return t.ImportToOffset(sys, "EBOOT.BIN", 100, Input(in, "O.BIN", 10)); }},
        {"import that grows the image", nullptr,
         [](CUmdTool& t, const fs::path& in) { return t.Import(Input(in, "BIG.BIN", 3 << 20), ""); }},
        {"grow", nullptr, [](CUmdTool& t, const fs::path&) { return t.AddSectors(40); }},
        {"failure: missing source", nullptr,
         [](CUmdTool& t, const fs::path& in) { return t.Import(in / "NONE.BIN", ""); }},
    };
}

void ExpectSameLines(const std::vector<CUmdTool::PlanLine>& plan, const std::vector<CUmdTool::PlanLine>& real) {
    ASSERT_EQ(plan.size(), real.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(real[i].strPath);
        EXPECT_EQ(plan[i].strPath, real[i].strPath);
        EXPECT_EQ(plan[i].ev.kind, real[i].ev.kind);
        EXPECT_EQ(plan[i].ev.bNew, real[i].ev.bNew);
        EXPECT_EQ(plan[i].ev.nOldLba, real[i].ev.nOldLba);
        EXPECT_EQ(plan[i].ev.nOldSize, real[i].ev.nOldSize);
        EXPECT_EQ(plan[i].ev.nNewLba, real[i].ev.nNewLba);
        EXPECT_EQ(plan[i].ev.nNewSize, real[i].ev.nNewSize);
    }
}

class DryRunCases : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(DryRunCases, PlanIsWhatTheWriteDoes) {
    const auto [index, mode] = GetParam();
    const Case c = Cases().at(index);
    zt::TempDir dir;
    const fs::path image = zt::MakeSampleIso(dir.path(), mode);
    const fs::path in = dir / "in";
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
    if (c.setup) {
        ASSERT_TRUE(c.setup(tool, in)) << tool.GetErrorText();
    }
    (void)tool.TakeWriteLog();
    const std::string before = zt::ReadBytes(image);
    const fs::path undo = image.string() + ".zolt-undo";
    const std::string undoBefore = fs::exists(undo) ? zt::ReadBytes(undo) : "";
    const SpaceStat spaceBefore = tool.GetSpace();

    CUmdTool::WritePlan plan;
    ASSERT_TRUE(tool.DryRun([&] { return c.op(tool, in); }, plan));
    EXPECT_TRUE(zt::ReadBytes(image) == before) << "the dry run wrote to the image";
    EXPECT_EQ(fs::exists(undo) ? zt::ReadBytes(undo) : "", undoBefore);
    EXPECT_EQ(tool.GetSpace().nFree, spaceBefore.nFree);
    EXPECT_EQ(tool.GetSpace().nTotal, spaceBefore.nTotal);

    const bool ok = c.op(tool, in);
    ASSERT_EQ(ok, plan.bOk) << tool.GetErrorText() << " / " << plan.strError;
    const std::vector<CUmdTool::PlanLine> real = tool.TakeWriteLog();
    ExpectSameLines(plan.lines, real);
    if (!ok) {
        EXPECT_EQ(plan.strError, tool.GetErrorText());
        EXPECT_TRUE(plan.lines.empty());
        return;
    }
    EXPECT_FALSE(plan.lines.empty() && plan.nGrowBy == 0);
    const SpaceStat after = tool.GetSpace();
    EXPECT_EQ(int64_t(after.nTotal) - int64_t(spaceBefore.nTotal), plan.nGrowBy);
    EXPECT_EQ(after.nFree, plan.spaceAfter.nFree);
    EXPECT_EQ(after.nLargestRun, plan.spaceAfter.nLargestRun);
    EXPECT_EQ(after.nFreeRuns, plan.spaceAfter.nFreeRuns);
    tool.Close();
    fs::create_directories(dir / "view");
    const auto listed = zt::IsoinfoList(zt::PlainView(image, dir / "view"));
    for (const CUmdTool::PlanLine& line : real) {
        if (line.strPath == "/") continue;
        const zt::IsoItem* it = zt::FindItem(listed, line.strPath);
        ASSERT_NE(it, nullptr) << line.strPath;
        EXPECT_EQ(it->lba, line.ev.nNewLba) << line.strPath;
        if (!it->dir) {
            EXPECT_EQ(it->size, line.ev.nNewSize) << line.strPath;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCases, DryRunCases,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()), ::testing::Values(0, 2)),
                         [](const auto& info) {
                             std::string name = Cases().at(std::get<0>(info.param)).what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + "_mode" + std::to_string(std::get<1>(info.param));
                         });

// A disk with little room: growth that needs more than it holds fails for real at the
// reservation, and its dry run fails the same way; growth that fits passes both.
class SmallDisk : public zt::FailingIo {
public:
    SmallDisk(CZOLT_File& f, int64_t nFree) : zt::FailingIo(f, 0, 0, false, false), m_f(f), m_nFree(nFree) {}
    int64_t FreeDiskBytes() override { return m_nFree; }
    bool Reserve(int64_t n) override { return n - m_f.GetFileSize() <= m_nFree && FailingIo::Reserve(n); }

private:
    CZOLT_File& m_f;
    int64_t m_nFree;
};

TEST(DryRunDiskSpace, GrowthBeyondTheFreeDiskSpaceFailsAsTheWriteDoes) {
    struct Row {
        const char* what;
        int64_t nFree;
        bool bFits;
    };
    const Row rows[] = {{"1 MiB free", 1 << 20, false}, {"64 MiB free", 64 << 20, true}};
    for (int mode : {0, 2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", mode " + std::to_string(mode));
            zt::TempDir dir;
            const fs::path image = zt::MakeSampleIso(dir.path(), mode);
            const fs::path src = Input(dir / "in", "BIG.BIN", 3 << 20);
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
            SmallDisk disk(tool.Image()->m_File, row.nFree);
            tool.Image()->m_pIo = &disk;
            const std::string before = zt::ReadBytes(image);
            for (const auto& op : std::vector<std::function<bool()>>{
                     [&] { return tool.Import(src, ""); },
                     [&] { return tool.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", src); }}) {
                CUmdTool::WritePlan plan;
                ASSERT_TRUE(tool.DryRun(op, plan));
                EXPECT_EQ(plan.bOk, row.bFits) << plan.strError;
                EXPECT_TRUE(zt::ReadBytes(image) == before) << "the dry run wrote to the image";
                if (row.bFits) continue;
                EXPECT_NE(plan.strError.find("ISO空间不足,尝试扩容ISO失败"), std::string::npos) << plan.strError;
                EXPECT_FALSE(op()) << "the real write fails too";
                EXPECT_NE(tool.GetErrorText().find("ISO空间不足,尝试扩容ISO失败"), std::string::npos) << tool.GetErrorText();
                EXPECT_TRUE(zt::ReadBytes(image) == before);
            }
            tool.Image()->m_pIo = &tool.Image()->m_File;
        }
    }
}

}  // namespace

namespace {

// On a compressed image the dry run tells how many bytes of the file the write rewrites: every
// pass of it in the order the real write makes them (growth, the new file's data over the grown
// blocks, then its folder's record moving all of that), as the real write then writes them.
TEST(DryRunCompressed, BytesAreWhatTheWriteWrites) {
    zt::TempDir dir;
    const fs::path iso = zt::MakeSampleIso(dir.path(), 0);
    const fs::path cso = dir / "sample.cso";
    const zt::CmdResult packed = zt::RunCmd("/usr/bin/python3 " +
                                            zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/support/blockimg.py") +
                                            " pack cso1 " + zt::ShellQuote(iso.string()) + " " + zt::ShellQuote(cso.string()));
    ASSERT_EQ(packed.code, 0) << packed.err;
    const fs::path in = dir / "in";
    const Case cases[] = {
        // Random bytes where DATA.BIN's zeros were compressed: the blocks after them move.
        {"offset write",
         [](CUmdTool& t, const fs::path& p) {
             zt::WriteBytes(p / "Z.BIN", std::string(10000, '\0'));
             return t.ImportToOffset("/PSP_GAME/USRDIR", "DATA.BIN", 0, p / "Z.BIN");
         },
         [](CUmdTool& t, const fs::path& p) {
             return t.ImportToOffset("/PSP_GAME/USRDIR", "DATA.BIN", 0, Input(p, "R.BIN", 6000));
         }},
        // A new file larger than the free sectors: its folder's record, then growth.
        {"import that grows", nullptr,
         [](CUmdTool& t, const fs::path& p) { return t.Import(Input(p, "GROWS.BIN", 3 << 20), "/PSP_GAME"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = dir / "work.cso";
        fs::copy_file(cso, work, fs::copy_options::overwrite_existing);
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(work, true, 2)) << tool.GetErrorText();
        fs::create_directories(in);
        if (c.setup) {
            ASSERT_TRUE(c.setup(tool, in)) << tool.GetErrorText();
        }
        CUmdTool::WritePlan plan;
        ASSERT_TRUE(tool.DryRun([&] { return c.op(tool, in); }, plan));
        ASSERT_TRUE(plan.bOk) << plan.strError;
        EXPECT_FALSE(plan.stored.bInPlace);
        zt::FaultPlanFile counted(tool.Image()->m_File);
        tool.Image()->m_pIo = &counted;
        const bool ok = c.op(tool, in);
        tool.Image()->m_pIo = &tool.Image()->m_File;
        ASSERT_TRUE(ok) << tool.GetErrorText();
        // Within a tenth: the index entries each pass writes and the pieces the real write
        // moves more than once are left out of the plan.
        EXPECT_GE(double(plan.stored.nBytes), 0.9 * double(counted.bytesWritten));
        EXPECT_LE(double(plan.stored.nBytes), 1.1 * double(counted.bytesWritten));
    }
}

}  // namespace
