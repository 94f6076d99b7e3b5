// Fault sweeps: every writing operation of the tool object is run again and again with its
// Nth image read or write failing (or its writes coming up short), and with its source
// failing. After each run: the call failed with a fresh message, every file it was not asked
// to change reads back unchanged (also after a later write in the same session), and the image
// still opens and reads completely.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_memFile.h"
#include "support/FaultPlan.h"
#include "support/Fixtures.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using Kind = zt::FaultPlanFile::Kind;
using Crcs = std::map<std::string, uint32_t>;

// path -> CRC-32 of every file, read with the tool; fails the test when a file cannot be read.
void CollectCrcs(CUmdTool& tool, const std::string& dir, Crcs& out) {
    ListHandle* h = tool.OpenList(dir);
    ASSERT_NE(h, nullptr) << tool.GetErrorText();
    std::vector<ListEntry> entries;
    ListEntry e;
    while (tool.NextEntry(h, e)) entries.push_back(e);
    EXPECT_FALSE(h->m_bError) << tool.GetImageError();
    tool.CloseList(h);
    for (const ListEntry& entry : entries) {
        const std::string path = dir + "/" + entry.m_szName;
        if (entry.m_bDir) {
            CollectCrcs(tool, path, out);
            continue;
        }
        DirEnt ent;
        ASSERT_TRUE(tool.FindEntry(dir, entry.m_szName, ent)) << path;
        CZOLT_memFile data;
        ASSERT_TRUE(tool.Image()->ReadFile(ent, data, ent.Size(), 0)) << path << ": " << tool.GetImageError();
        out[path] = ZOLT_Crc32(data.Data(), uint64_t(data.GetFileSize()));
    }
}

// The image opens again and every file reads; the CRC list of its files.
Crcs ReopenCrcs(const fs::path& image) {
    CUmdTool tool;
    Crcs crcs;
    EXPECT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
    if (tool.IsImageOpen()) CollectCrcs(tool, "", crcs);
    return crcs;
}

uint32_t Crc(const std::string& s) { return ZOLT_Crc32(s.data(), s.size()); }

struct Op {
    const char* what;
    // Paths the operation may change, each with the CRCs its content may have afterwards
    // (empty: any content, for writes in place that may stop halfway).
    std::map<std::string, std::set<uint32_t>> targets;
    std::function<bool(CUmdTool&)> run;
};

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        for (int mode : {0, 2}) images[mode] = zt::MakeSampleIso(dir.path(), mode);
        // Layout 3: a CSO packed by the independent packer (its index is reread after a rollback).
        images[3] = dir / "sample.cso";
        const zt::CmdResult r = zt::RunCmd("/usr/bin/python3 " +
                                           zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/support/blockimg.py") +
                                           " pack cso1 " + zt::ShellQuote(images[0].string()) + " " +
                                           zt::ShellQuote(images[3].string()) + " --plain-every 3");
        ASSERT_EQ(r.code, 0) << r.err;
        zt::WriteBytes(dir / "NEW.BIN", zt::RandomBytes(7000, 1));
        zt::WriteBytes(dir / "BIGGER.BIN", zt::RandomBytes(9000, 2));
        zt::WriteBytes(dir / "SAME.BIN", zt::RandomBytes(3000, 3));
        zt::WriteBytes(dir / "PIECE.BIN", zt::RandomBytes(2500, 4));
        zt::WriteBytes(dir / "HUGE.BIN", zt::RandomBytes(3 << 20, 5));
        zt::WriteBytes(dir / "AFTER.BIN", zt::RandomBytes(6000, 6));
        before = ReopenCrcs(images[0]);
    }

    fs::path Fresh(int mode) {
        const fs::path work = dir / ("work" + std::to_string(mode) + ".img");
        fs::copy_file(images[mode], work, fs::copy_options::overwrite_existing);
        return work;
    }

    // Reads and writes the operation makes on the image when nothing fails.
    std::pair<int, int> CountCalls(const Op& op, int mode) {
        const fs::path work = Fresh(mode);
        CUmdTool tool;
        EXPECT_TRUE(tool.Open(work, true, 2));
        zt::FaultPlanFile count(tool.Image()->m_File);
        tool.Image()->m_pIo = &count;
        EXPECT_TRUE(op.run(tool)) << op.what << ": " << tool.GetErrorText();
        tool.Image()->m_pIo = &tool.Image()->m_File;
        return {count.reads, count.writes};
    }

    void CheckAfterFailure(const Op& op, const fs::path& work, bool afterWritten) {
        const Crcs after = ReopenCrcs(work);
        for (const auto& [path, crc] : before) {
            auto target = op.targets.find(path);
            auto now = after.find(path);
            if (target == op.targets.end()) {
                ASSERT_NE(now, after.end()) << path << " lost";
                EXPECT_EQ(now->second, crc) << path << " changed";
            } else if (!target->second.empty() && now != after.end()) {
                EXPECT_TRUE(target->second.count(now->second)) << path << " holds neither its old nor its new content";
            }
        }
        for (const auto& [path, crc] : after) {
            if (before.count(path) || op.targets.count(path)) continue;
            if (path == "/AFTER.BIN" && afterWritten)
                EXPECT_EQ(crc, Crc(zt::ReadBytes(dir / "AFTER.BIN")));
            else
                ADD_FAILURE() << "unexpected file " << path;
        }
    }

    // Runs op with the fault at every call from 1 to the count (a spread of them when many).
    void Sweep(const Op& op, Kind kind) {
        for (int mode : {0, 2, 3}) {
            const auto [reads, writes] = CountCalls(op, mode);
            const int total = kind == Kind::FailRead ? reads : writes;
            std::set<int> points;
            for (int k = 1; k <= total; k += std::max(1, total / 12)) points.insert(k);
            points.insert(total);
            for (int n : points) {
                if (n < 1) continue;
                SCOPED_TRACE(std::string(op.what) + ", layout " + std::to_string(mode) + ", kind " +
                             std::to_string(int(kind)) + ", call " + std::to_string(n) + " of " + std::to_string(total));
                const fs::path work = Fresh(mode);
                bool afterWritten = false;
                {
                    CUmdTool tool;
                    ASSERT_TRUE(tool.Open(work, true, 2));
                    DirEnt none;
                    ASSERT_FALSE(tool.FindDir("/NO_SUCH_DIR", none));
                    const std::string stale = tool.GetErrorText();
                    zt::FaultPlanFile faulty(tool.Image()->m_File, kind, n);
                    tool.Image()->m_pIo = &faulty;
                    const bool ok = op.run(tool);
                    tool.Image()->m_pIo = &tool.Image()->m_File;
                    ASSERT_TRUE(faulty.fired);
                    EXPECT_FALSE(ok) << "a failed " << (kind == Kind::FailRead ? "read" : "write") << " reported success";
                    EXPECT_FALSE(tool.GetErrorText().empty());
                    EXPECT_NE(tool.GetErrorText(), stale);
                    // Rolled back at once, byte for byte (when the rollback's own writes failed
                    // too, the next open rolls back; the checks below cover that).
                    if (!tool.Image()->m_bRollbackFailed) {
                        EXPECT_TRUE(zt::ReadBytes(work) == zt::ReadBytes(images[mode])) << "the failed operation changed the image";
                    }
                    // The same session goes on: a later write must not land on sectors a file holds.
                    afterWritten = tool.Import(dir / "AFTER.BIN", "");
                }
                CheckAfterFailure(op, work, afterWritten);
                if (HasFatalFailure()) return;
            }
        }
    }

    zt::TempDir dir;
    std::map<int, fs::path> images;
    Crcs before;
};

std::vector<Op> ImageOps(const zt::TempDir& dir, const std::string& patchBytes,
                         const std::map<std::string, std::set<uint32_t>>& patchTargets) {
    const fs::path d = dir.path();
    const std::string eboot = "/PSP_GAME/SYSDIR/EBOOT.BIN";
    const uint32_t ebootOld = Crc(zt::ReadBytes(d / "tree/PSP_GAME/SYSDIR/EBOOT.BIN"));
    return {
        {"import of a new file", {{"/PSP_GAME/USRDIR/NEW.BIN", {Crc(zt::ReadBytes(d / "NEW.BIN"))}}},
         [d](CUmdTool& tool) { return tool.Import(d / "NEW.BIN", "/PSP_GAME/USRDIR"); }},
        {"replace that moves the file", {{eboot, {ebootOld, Crc(zt::ReadBytes(d / "BIGGER.BIN"))}}},
         [d](CUmdTool& tool) { return tool.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", d / "BIGGER.BIN"); }},
        {"replace in place", {{"/F2049.BIN", {}}},
         [d](CUmdTool& tool) { return tool.ReplaceFile("", "F2049.BIN", d / "SAME.BIN"); }},
        {"write at an offset", {{"/PSP_GAME/USRDIR/DATA.BIN", {}}},
         [d](CUmdTool& tool) { return tool.ImportToOffset("/PSP_GAME/USRDIR", "DATA.BIN", 3000, d / "PIECE.BIN"); }},
        {"growth", {}, [](CUmdTool& tool) { return tool.AddSectors(40); }},
        {"import that grows the image", {{"/HUGE.BIN", {Crc(zt::ReadBytes(d / "HUGE.BIN"))}}},
         [d](CUmdTool& tool) { return tool.Import(d / "HUGE.BIN", ""); }},
        {"patch application", patchTargets,
         [patchBytes](CUmdTool& tool) {
             CZOLT_memFile patch;
             if (patch.Write(patchBytes.data(), uint32_t(patchBytes.size())) != patchBytes.size()) return false;
             int nMayBeDamaged = 0;
             return tool.ApplyPatch(patch, nMayBeDamaged);
         }},
    };
}

// A patch that replaces EBOOT.BIN with a bigger file and adds NEW.BIN.
std::string MakePatch(const zt::TempDir& dir, const fs::path& original) {
    const fs::path modified = dir / "modified.iso";
    fs::copy_file(original, modified, fs::copy_options::overwrite_existing);
    CUmdTool mod, orig;
    EXPECT_TRUE(mod.Open(modified, true, 2));
    EXPECT_TRUE(mod.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", dir / "BIGGER.BIN")) << mod.GetErrorText();
    EXPECT_TRUE(mod.Import(dir / "NEW.BIN", "/PSP_GAME/USRDIR")) << mod.GetErrorText();
    EXPECT_TRUE(orig.Open(original, false, 2));
    CZOLT_memFile patch;
    EXPECT_TRUE(mod.CreatePatch(orig, patch, true)) << mod.GetErrorText();
    return std::string(reinterpret_cast<const char*>(patch.Data()), size_t(patch.GetFileSize()));
}

TEST_F(FaultSweep, ImageReadsAndWritesFailingAtEveryCall) {
    const std::string eboot = "/PSP_GAME/SYSDIR/EBOOT.BIN";
    const std::string patch = MakePatch(dir, images[0]);
    const std::map<std::string, std::set<uint32_t>> patchTargets = {
        {eboot, {before.at(eboot), Crc(zt::ReadBytes(dir / "BIGGER.BIN"))}},
        {"/PSP_GAME/USRDIR/NEW.BIN", {Crc(zt::ReadBytes(dir / "NEW.BIN"))}}};
    for (const Op& op : ImageOps(dir, patch, patchTargets)) {
        for (Kind kind : {Kind::FailWrite, Kind::ShortWrite, Kind::FailRead}) {
            Sweep(op, kind);
            if (HasFatalFailure()) return;
        }
    }
}

// The source failing: a disk file that stops delivering, a patch file that does. The image
// is the only copy the user has: nothing but the target may change.
TEST_F(FaultSweep, SourceReadsFailingAtEveryCall) {
    const std::string patchBytes = MakePatch(dir, images[0]);
    const std::string bigger = zt::ReadBytes(dir / "BIGGER.BIN");
    struct SourceOp {
        const char* what;
        std::set<std::string> targets;
        std::function<bool(CUmdTool&, CZOLT_xFile& src)> run;
        std::string source;
    };
    const std::string eboot = "/PSP_GAME/SYSDIR/EBOOT.BIN";
    const SourceOp ops[] = {
        {"replace that moves the file", {eboot},
         [](CUmdTool& tool, CZOLT_xFile& src) {
             return tool.PutFile(src, "BIGGER.BIN", "EBOOT.BIN", "/PSP_GAME/SYSDIR", 0, true, nullptr);
         },
         bigger},
        {"new file", {"/NEWFILE.BIN"},
         [](CUmdTool& tool, CZOLT_xFile& src) {
             return tool.PutFile(src, "BIGGER.BIN", "NEWFILE.BIN", "", 0, true, nullptr);
         },
         bigger},
        {"patch application", {eboot, "/PSP_GAME/USRDIR/NEW.BIN"},
         [](CUmdTool& tool, CZOLT_xFile& src) {
             int nMayBeDamaged = 0;
             return tool.ApplyPatch(src, nMayBeDamaged);
         },
         patchBytes},
    };
    for (const SourceOp& op : ops) {
        int total = 0;
        {
            const fs::path work = Fresh(0);
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(work, true, 2));
            CZOLT_memFile src;
            ASSERT_EQ(src.Write(op.source.data(), uint32_t(op.source.size())), op.source.size());
            ASSERT_TRUE(src.Seek(0));
            zt::FaultPlanFile count(src);
            ASSERT_TRUE(op.run(tool, count)) << tool.GetErrorText();
            total = count.reads;
        }
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(op.what) + ", source read " + std::to_string(n) + " of " + std::to_string(total));
            const fs::path work = Fresh(0);
            const std::string imageBefore = zt::ReadBytes(work);
            bool afterWritten = false;
            {
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(work, true, 2));
                CZOLT_memFile src;
                ASSERT_EQ(src.Write(op.source.data(), uint32_t(op.source.size())), op.source.size());
                ASSERT_TRUE(src.Seek(0));
                zt::FaultPlanFile faulty(src, Kind::FailRead, n);
                EXPECT_FALSE(op.run(tool, faulty));
                EXPECT_FALSE(tool.GetErrorText().empty());
                afterWritten = tool.Import(dir / "AFTER.BIN", "");
            }
            const Crcs after = ReopenCrcs(work);
            for (const auto& [path, crc] : before) {
                if (op.targets.count(path)) continue;
                EXPECT_EQ(after.count(path) ? after.at(path) : 0u, crc) << path;
            }
            if (after.count(eboot) && op.targets.count(eboot)) {
                EXPECT_TRUE(after.at(eboot) == before.at(eboot) || after.at(eboot) == Crc(bigger));
            }
            EXPECT_TRUE(afterWritten);
        }
    }
}

}  // namespace
