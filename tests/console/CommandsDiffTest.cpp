// diff end to end: every line checked against an independent reading of both images, the
// files it calls carried against the blocks of the patch mkpatch writes for the same pair,
// and the exit status as cmp gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "console/ConsoleTestSupport.h"
#include "file/ZOLT_memFile.h"
#include "patch/ZOLT_PatchPlan.h"

namespace {

namespace fs = std::filesystem;

// One line of diff's output, split at its tabs.
struct DiffLine {
    std::string kind, path, oldSize, newSize, oldLba, newLba, note;
    bool Carried() const { return kind == "added" || kind == "changed"; }
};

std::vector<DiffLine> ParseDiff(const std::string& out) {
    std::vector<DiffLine> lines;
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);) {
        std::vector<std::string> f;
        for (size_t pos = 0;;) {
            const size_t tab = text.find('\t', pos);
            f.push_back(text.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        EXPECT_TRUE(f.size() == 6 || f.size() == 7) << text;
        f.resize(7);
        lines.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return lines;
}

// The image's volume size in sectors, from its volume descriptor.
uint32_t VolumeSectors(const fs::path& image, int mode, const fs::path& scratch) {
    fs::path plain = image;
    if (mode != 0) {
        plain = scratch / "plain.iso";
        zt::ExtractUserData(image, plain, mode);
    }
    const std::string bytes = zt::ReadBytes(plain);
    const size_t at = 16 * 2048 + 80;
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What diff must print for a pair, worked out from the independent reader's listing and file
// checksums: one line a file added, changed (moved or not) or deleted, a file with content of
// equal bytes on another first sector, a folder only one image has (nothing
// below it), a folder whose extent changed size, and the image's size when it changed.
// Sorted, as "kind TAB path TAB sizes TAB sectors".
std::set<std::string> ExpectedLines(const fs::path& orig, const fs::path& mod, int mode, const fs::path& scratch) {
    std::map<std::string, zt::IsoItem> a, b;
    for (const zt::IsoItem& item : zt::IndependentList(orig)) a[item.path] = item;
    for (const zt::IsoItem& item : zt::IndependentList(mod)) b[item.path] = item;
    const std::map<std::string, uint32_t> crcA = zt::FileCrcs(orig), crcB = zt::FileCrcs(mod);
    auto num = [](const zt::IsoItem* p, bool lba) { return p ? std::to_string(lba ? p->lba : p->size) : "-"; };
    auto line = [&](const std::string& kind, const std::string& path, const zt::IsoItem* pa, const zt::IsoItem* pb) {
        return kind + "\t" + path + "\t" + num(pa, false) + "\t" + num(pb, false) + "\t" + num(pa, true) + "\t" +
               num(pb, true);
    };
    std::set<std::string> paths;
    for (const auto& [p, item] : a) paths.insert(p);
    for (const auto& [p, item] : b) paths.insert(p);
    std::set<std::string> out;
    for (const std::string& p : paths) {
        const zt::IsoItem* pa = a.count(p) ? &a[p] : nullptr;
        const zt::IsoItem* pb = b.count(p) ? &b[p] : nullptr;
        const std::string parent = ParentOf(p);
        // Below a folder only one image has, nothing is compared.
        const bool bUnderOnlyOne = !parent.empty() && (!a.count(parent) || !b.count(parent));
        if (bUnderOnlyOne) continue;
        const bool bDir = (pa ? pa : pb)->dir;
        if (bDir && pa && pb) {
            if (pa->size != pb->size) out.insert(line(pb->size > pa->size ? "grown-folder" : "shrunk-folder", p, pa, pb));
        } else if (bDir) {
            out.insert(line(pa ? "deleted-folder" : "new-folder", p, pa, pb));
        } else if (!pa) {
            out.insert(line("added", p, pa, pb));
        } else if (!pb) {
            out.insert(line("deleted", p, pa, pb));
        } else if (pa->size != pb->size || crcA.at(p) != crcB.at(p)) {
            out.insert(line("changed", p, pa, pb));
        } else if (pa->size > 0 && pa->lba != pb->lba) {
            out.insert(line("moved", p, pa, pb));
        }
    }
    const uint64_t nA = VolumeSectors(orig, mode, scratch), nB = VolumeSectors(mod, mode, scratch);
    if (nA != nB)
        out.insert(std::string(nB > nA ? "grown-image" : "shrunk-image") + "\t-\t" + std::to_string(nA * 2048) + "\t" +
                   std::to_string(nB * 2048) + "\t-\t-");
    return out;
}

// sample.iso in one sector layout and two edited copies, made once through the program:
// "edits" has a file replaced by a shorter one, a file changed without changing its size, a
// new file in the root and 80 new files in /PSP_GAME/USRDIR (which grows); "newdir" has a new
// folder with two files in it; "moved" has /UMD_DATA.BIN moved with its bytes as they were
// (replaced by a larger file, then by its own bytes) and EBOOT.BIN changed and moved.
struct Scene {
    explicit Scene(int mode) : mode(mode) {
        original = zt::MakeSampleIso(tmp.path(), mode);
        edits = tmp / ("edits" + original.extension().string());
        newdir = tmp / ("newdir" + original.extension().string());
        moved = tmp / ("moved" + original.extension().string());
        fs::copy_file(original, edits);
        fs::copy_file(original, newdir);
        fs::copy_file(original, moved);
        zt::WriteBytes(tmp / "BIG.BIN", zt::RandomBytes(9000, 34));
        zt::WriteBytes(tmp / "SHORT.BIN", zt::RandomBytes(7000, 31));
        zt::WriteBytes(tmp / "PIECE.BIN", zt::RandomBytes(100, 32));
        zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(3000, 33));
        fs::create_directories(tmp / "in" / "USRDIR");
        fs::create_directories(tmp / "in" / "SUB");
        for (int i = 0; i < 80; ++i)
            zt::WriteBytes(tmp / "in" / "USRDIR" / ("ADD" + std::to_string(1000 + i) + ".BIN"),
                           zt::RandomBytes(size_t(50 + i), uint32_t(100 + i)));
        zt::WriteBytes(tmp / "in" / "SUB" / "A.BIN", "a");
        zt::WriteBytes(tmp / "in" / "SUB" / "B.BIN", "bb");
        const std::string e = edits.filename().string(), n = newdir.filename().string(),
                          m = moved.filename().string();
        for (const std::string& args :
             {"replace " + e + " /PSP_GAME/USRDIR/DATA.BIN SHORT.BIN", "write " + e + " /F2048.BIN 0x10 PIECE.BIN",
              "import " + e + " NEW.BIN", "import " + e + " in/USRDIR /PSP_GAME", "import " + n + " in/SUB /PSP_GAME",
              "export " + m + " /UMD_DATA.BIN umd.bin", "replace " + m + " /UMD_DATA.BIN BIG.BIN",
              "replace " + m + " /UMD_DATA.BIN umd.bin", "replace " + m + " /PSP_GAME/SYSDIR/EBOOT.BIN BIG.BIN"}) {
            const zt::CmdResult r = ct::RunIn(tmp.path(), args);
            EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
        }
    }
    zt::TempDir tmp;
    int mode;
    fs::path original, edits, newdir, moved;
};

Scene& SceneOf(int mode) {
    static std::map<int, std::unique_ptr<Scene>> scenes;
    auto& p = scenes[mode];
    if (!p) p = std::make_unique<Scene>(mode);
    return *p;
}

struct Pair {
    const char* what;
    fs::path Scene::*edited;  // the edited image of the pair
    bool reversed;  // the edited image as ORIGINAL
    bool carries;   // a patch between them holds files
};
const Pair kPairs[] = {
    {"edits", &Scene::edits, false, true},
    {"edits_reversed", &Scene::edits, true, true},  // the changed files, back as they were
    {"newdir", &Scene::newdir, false, false},
    {"newdir_reversed", &Scene::newdir, true, false},  // only a folder less
    {"moved", &Scene::moved, false, true},  // EBOOT.BIN carried, UMD_DATA.BIN only listed
    {"moved_reversed", &Scene::moved, true, true},
};

class DiffPairs : public testing::TestWithParam<std::tuple<int, Pair>> {};

// Every line as the independent reading says; the carried lines are exactly the patch's
// blocks, in the patch's order; where mkpatch refuses the pair, diff names the new folder.
TEST_P(DiffPairs, LinesMatchTheImagesAndThePatch) {
    const auto [mode, pair] = GetParam();
    Scene& s = SceneOf(mode);
    const fs::path edited = s.*pair.edited;
    const fs::path orig = pair.reversed ? edited : s.original;
    const fs::path mod = pair.reversed ? s.original : edited;

    const zt::CmdResult r = ct::RunIn(s.tmp.path(), "diff " + orig.filename().string() + " " + mod.filename().string());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<DiffLine> lines = ParseDiff(r.out);
    std::set<std::string> got;
    for (const DiffLine& l : lines) {
        got.insert(l.kind + "\t" + l.path + "\t" + l.oldSize + "\t" + l.newSize + "\t" + l.oldLba + "\t" + l.newLba);
        EXPECT_EQ(l.note.empty(), l.Carried()) << l.kind << " " << l.path << ": " << l.note;
    }
    EXPECT_EQ(got.size(), lines.size()) << "no line twice";
    EXPECT_EQ(got, ExpectedLines(orig, mod, mode, s.tmp.path()));

    const zt::CmdResult made = ct::RunIn(s.tmp.path(), "mkpatch --force " + orig.filename().string() + " " +
                                                           mod.filename().string() + " pair.zopk");
    const bool bNewFolder = std::any_of(lines.begin(), lines.end(), [](const DiffLine& l) { return l.kind == "new-folder"; });
    if (bNewFolder) {
        EXPECT_EQ(made.code, 1);
        EXPECT_NE(made.err.find("The original ISO has no such folder"), std::string::npos) << made.err;
        return;
    }
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string bytes = zt::ReadBytes(s.tmp / "pair.zopk");
    CZOLT_memFile patchFile;
    ASSERT_EQ(patchFile.Write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    zolt::patch::PatchPlan plan;
    std::string strError;
    ASSERT_TRUE(zolt::patch::ReadPatchPlan(patchFile, plan, strError)) << strError;
    std::vector<std::string> blocks, carried;
    for (const auto& block : plan.blocks) blocks.push_back(block.ShownPath() + " " + std::to_string(block.uFileSize));
    for (const DiffLine& l : lines)
        if (l.Carried()) carried.push_back(l.path + " " + l.newSize);
    EXPECT_EQ(carried, blocks);
    EXPECT_EQ(blocks.empty(), !pair.carries);
}

INSTANTIATE_TEST_SUITE_P(Modes, DiffPairs, testing::Combine(testing::Values(0, 2), testing::ValuesIn(kPairs)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).what) + "_mode" +
                                    std::to_string(std::get<0>(info.param));
                         });

// Nothing differs: status 0 and no output, for a copy and for the image against itself.
TEST(Diff, IdenticalImagesGiveZero) {
    Scene& s = SceneOf(0);
    fs::copy_file(s.original, s.tmp / "copy.iso", fs::copy_options::overwrite_existing);
    for (const char* args : {"diff sample.iso copy.iso", "diff sample.iso sample.iso", "diff edits.iso edits.iso"}) {
        const zt::CmdResult r = ct::RunIn(s.tmp.path(), args);
        EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "") << args;
    }
}

// The comparison cannot be made: status 2, the reason on standard error, nothing listed.
TEST(Diff, TroubleGivesTwo) {
    Scene& s = SceneOf(0);
    zt::WriteBytes(s.tmp / "noise.iso", zt::RandomBytes(40 * 2048, 7));
    std::string other = zt::ReadBytes(s.original);
    other[16 * 2048 + 883 + 511] = 'X';  // the application-use field names another game
    zt::WriteBytes(s.tmp / "other.iso", other);
    // A missing image is trouble of its own (4), as for every command.
    const struct {
        const char* args;
        const char* reason;
        int code;
    } cases[] = {
        {"diff missing.iso sample.iso", "missing.iso", 4},
        {"diff sample.iso missing.iso", "missing.iso", 4},
        {"diff noise.iso sample.iso", "noise.iso", 2},
        {"diff sample.iso noise.iso", "noise.iso", 2},
        {"diff sample.iso other.iso", "The two ISOs are different games", 2},
    };
    for (const auto& c : cases) {
        const zt::CmdResult r = ct::RunIn(s.tmp.path(), c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
