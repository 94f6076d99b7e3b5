// --dry-run of the writing commands: the printed plan against what the real command then does
// (extents read back with isoinfo -l), the image untouched by the dry run, and failures that
// end as the real command's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Extent {
    uint32_t lba;
    uint32_t size;
    bool operator==(const Extent&) const = default;
};

// Path -> extent of every file and folder ("/" the root), from isoinfo -l; a folder's extent
// is its "." record.
std::map<std::string, Extent> IsoinfoExtents(const fs::path& iso) {
    const zt::CmdResult r = zt::RunCmd("isoinfo -l -i " + zt::ShellQuote(iso.string()));
    if (r.code != 0) throw std::runtime_error("isoinfo: " + r.err);
    static const std::regex kDir(R"(^Directory listing of (/.*)$)");
    static const std::regex kEntry(R"(^\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\S+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s+(.*?)\s*$)");
    std::map<std::string, Extent> extents;
    std::istringstream in(r.out);
    std::string line;
    std::string dir;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, kDir)) {
            dir = m[1].str();
            continue;
        }
        if (!std::regex_match(line, m, kEntry) || m[3] == "..") continue;
        const Extent ext{uint32_t(std::stoul(m[2].str())), uint32_t(std::stoul(m[1].str()))};
        if (m[3] == ".")
            extents[dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir] = ext;
        else
            extents[dir + m[3].str()] = ext;
    }
    return extents;
}

uint32_t Sectors(uint32_t size) { return (size + 2047) / 2048; }

// One printed plan line, split.
struct PlanLine {
    std::string what;  // "file" or "folder"
    std::string path;
    std::string kind;
    std::optional<Extent> from;
    Extent to;
};

struct Plan {
    std::vector<PlanLine> lines;
    long long growBy = -1;
    std::string figures;  // the four free-space lines
};

Plan ParsePlan(const std::string& out) {
    static const std::regex kLine(
        R"(^(file|folder) (\S+) (stays|grows in place|shrinks in place|moves|new): )"
        R"((?:sector (\d+), (\d+) bytes -> )?sector (\d+), (\d+) bytes$)");
    static const std::regex kGrow(R"(^image grows by: (-?\d+) sectors$)");
    Plan plan;
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, kLine)) {
            PlanLine p{m[1], m[2], m[3], std::nullopt, {uint32_t(std::stoul(m[6])), uint32_t(std::stoul(m[7]))}};
            if (m[4].matched) p.from = Extent{uint32_t(std::stoul(m[4])), uint32_t(std::stoul(m[5]))};
            plan.lines.push_back(p);
        } else if (std::regex_match(line, m, kGrow)) {
            plan.growBy = std::stoll(m[1]);
        } else if (line.rfind("total sectors: ", 0) == 0 || line.rfind("free", 0) == 0 ||
                   line.rfind("largest free run: ", 0) == 0) {
            plan.figures += line + "\n";
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return plan;
}

// The figures lines of info.
std::string InfoFigures(const fs::path& dir, const std::string& image) {
    const zt::CmdResult r = ct::RunIn(dir, "info " + image);
    EXPECT_EQ(r.code, 0) << r.err;
    std::string figures;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("total sectors: ", 0) == 0 || line.rfind("free sectors: ", 0) == 0 ||
            line.rfind("free runs: ", 0) == 0 || line.rfind("largest free run: ", 0) == 0)
            figures += line + "\n";
    return figures;
}

// The image the same as before and no journal or undo data beside it.
void ExpectUntouched(const fs::path& image, const std::string& before) {
    EXPECT_TRUE(zt::ReadBytes(image) == before) << "the dry run changed the image";
    for (const char* side : {".zolt-undo", ".zolt-journal"})
        EXPECT_FALSE(fs::exists(image.string() + side)) << side << " appeared";
}

// A disk folder USRDIR of 80 new files: imported onto /PSP_GAME it fills the folder of that
// name past its one sector.
void WriteManyFiles(const fs::path& dir) {
    std::vector<zt::TreeItem> items = {{"USRDIR", "", true}};
    for (int i = 0; i < 80; ++i) items.push_back({"USRDIR/NEW_FILE_" + std::to_string(100 + i) + ".BIN", "x"});
    zt::WriteTree(dir, items);
}

// MODIFIED.ISO: the sample with /F1.BIN grown (so it moves) and a new /PSP_GAME/ADDED.BIN;
// P.ZOPK the patch from the sample to it.
void WritePatch(const fs::path& dir) {
    fs::copy_file(dir / "sample.iso", dir / "MODIFIED.ISO");
    zt::WriteBytes(dir / "ADDED.BIN", zt::RandomBytes(7000, 5));
    for (const char* args : {"replace MODIFIED.ISO /F1.BIN BIG.BIN", "import MODIFIED.ISO ADDED.BIN /PSP_GAME",
                             "mkpatch sample.iso MODIFIED.ISO P.ZOPK"}) {
        const zt::CmdResult r = ct::RunIn(dir, args);
        if (r.code != 0) throw std::runtime_error(std::string(args) + ": " + r.err);
    }
}

struct PlanCase {
    const char* name;
    const char* args;  // after the command word's image: {IMG}
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> expectStarts;  // plan lines starting so
    int growBy;                             // -1: any
};

const std::vector<PlanCase>& PlanCases() {
    static const std::vector<PlanCase> cases = {
        {"ReplaceStays", "replace {IMG} /PSP_GAME/USRDIR/DATA.BIN SAME.BIN", nullptr,
         {"file /PSP_GAME/USRDIR/DATA.BIN stays: "}, 0},
        {"ReplaceShrinks", "replace {IMG} /PSP_GAME/USRDIR/DATA.BIN SMALL.BIN", nullptr,
         {"file /PSP_GAME/USRDIR/DATA.BIN shrinks in place: "}, 0},
        {"ReplaceMoves", "replace {IMG} /F1.BIN BIG.BIN", nullptr, {"file /F1.BIN moves: "}, -1},
        {"WriteStays", "write {IMG} /PSP_GAME/USRDIR/DATA.BIN 100 SMALL.BIN", nullptr,
         {"file /PSP_GAME/USRDIR/DATA.BIN stays: "}, 0},
        {"ImportNewFile", "import {IMG} SMALL.BIN /PSP_GAME", nullptr, {"file /PSP_GAME/SMALL.BIN new: "}, -1},
        // The folder as typed ("PSP_GAME/"): the plan names the image paths all the same.
        {"ImportIntoFolderTypedBare", "import {IMG} SMALL.BIN PSP_GAME/", nullptr, {"file /PSP_GAME/SMALL.BIN new: "}, -1},
        {"ImportGrowsFullFolder", "import {IMG} USRDIR /PSP_GAME", WriteManyFiles,
         {"folder /PSP_GAME/USRDIR ", "file /PSP_GAME/USRDIR/NEW_FILE_100.BIN new: ",
          "file /PSP_GAME/USRDIR/NEW_FILE_179.BIN new: "},
         -1},
        {"ImportNewFolder", "import {IMG} USRDIR /EMPTYDIR", WriteManyFiles,
         {"folder /EMPTYDIR/USRDIR new: ", "file /EMPTYDIR/USRDIR/NEW_FILE_150.BIN new: "}, -1},
        {"Grow", "grow {IMG} 25", nullptr, {}, 25},
        {"Patch", "patch {IMG} P.ZOPK", WritePatch, {"file /F1.BIN moves: ", "file /PSP_GAME/ADDED.BIN new: "}, -1},
    };
    return cases;
}

class DryRunPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(DryRunPlan, PrintsWhatTheRealCommandThenDoes) {
    const PlanCase& c = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteTree(tmp.path(), {{"SAME.BIN", zt::RandomBytes(9000, 3)}, {"SMALL.BIN", "0123456789"},
                               {"BIG.BIN", zt::RandomBytes(9000, 4)}});
    if (c.setup) c.setup(tmp.path());
    const std::string args = ct::Expand(c.args, "IMG", image.filename().string());
    const std::string before = zt::ReadBytes(image);
    const std::map<std::string, Extent> extentsBefore = IsoinfoExtents(image);

    const zt::CmdResult dry = ct::RunIn(tmp.path(), args + " --dry-run");
    ASSERT_EQ(dry.code, 0) << dry.err;
    ExpectUntouched(image, before);
    const Plan plan = ParsePlan(dry.out);

    const zt::CmdResult real = ct::RunIn(tmp.path(), args);
    ASSERT_EQ(real.code, 0) << real.err;
    const std::map<std::string, Extent> extentsAfter = IsoinfoExtents(image);

    for (const std::string& start : c.expectStarts) {
        const bool bFound = std::any_of(plan.lines.begin(), plan.lines.end(), [&](const PlanLine& l) {
            return (l.what + " " + l.path + " " + l.kind + ": ").rfind(start, 0) == 0;
        });
        EXPECT_TRUE(bFound) << "no line starting \"" << start << "\" in\n" << dry.out;
    }
    // Each line's new extent is where the real command put it; its old one where it was.
    std::map<std::string, Extent> lastPlanned;
    for (const PlanLine& l : plan.lines) {
        SCOPED_TRACE(l.what + " " + l.path + " " + l.kind);
        const auto earlier = lastPlanned.find(l.path);
        if (l.kind == "new") {
            EXPECT_FALSE(l.from.has_value());
            EXPECT_EQ(extentsBefore.count(l.path), 0u);
            EXPECT_EQ(earlier, lastPlanned.end());
            lastPlanned[l.path] = l.to;
            continue;
        }
        // The old extent is the image's, or where an earlier line of the plan put it (a folder
        // made or grown by the same operation grows again).
        ASSERT_TRUE(l.from.has_value());
        if (earlier != lastPlanned.end()) {
            EXPECT_EQ(*l.from, earlier->second);
        } else {
            ASSERT_EQ(extentsBefore.count(l.path), 1u);
            EXPECT_EQ(*l.from, extentsBefore.at(l.path));
        }
        lastPlanned[l.path] = l.to;
        const bool bSameStart = l.from->lba == l.to.lba;
        const char* expectedKind = !bSameStart                               ? "moves"
                                   : Sectors(l.to.size) > Sectors(l.from->size) ? "grows in place"
                                   : Sectors(l.to.size) < Sectors(l.from->size) ? "shrinks in place"
                                                                                 : "stays";
        EXPECT_EQ(l.kind, l.what == "folder" && !bSameStart ? "moves" : expectedKind);
    }
    for (const auto& [path, ext] : lastPlanned) {
        ASSERT_EQ(extentsAfter.count(path), 1u) << path;
        EXPECT_EQ(extentsAfter.at(path), ext) << path;
    }
    // Every extent the real command changed or added is in the plan.
    for (const auto& [path, ext] : extentsAfter) {
        const auto it = extentsBefore.find(path);
        if (it != extentsBefore.end() && it->second == ext) continue;
        EXPECT_EQ(lastPlanned.count(path), 1u) << path << " changed but was not planned";
    }
    const auto nGrown = (long long)(fs::file_size(image) - before.size()) / 2048;
    EXPECT_EQ(plan.growBy, nGrown);
    if (c.growBy >= 0) {
        EXPECT_EQ(plan.growBy, c.growBy);
    }
    EXPECT_EQ(plan.figures, InfoFigures(tmp.path(), image.filename().string()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRunPlan, testing::ValuesIn(PlanCases()),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// A dry run that would fail ends as the real command does (status and reason), writing nothing.
struct FailCase {
    const char* name;
    const char* args;
    int code;
};

const FailCase kFailCases[] = {
    {"ImportMissingSource", "import {IMG} nope.bin", 4},
    {"ImportIntoMissingFolder", "import {IMG} SMALL.BIN /NOPE", 1},
    {"ReplaceMissingEntry", "replace {IMG} /PSP_GAME/NOPE.BIN SMALL.BIN", 1},
    {"WritePastTheFileSectors", "write {IMG} /F1.BIN 1 BIG.BIN", 1},
    {"GrowBeyondWhatTheImageTakes", "grow {IMG} 2147483600", 1},
    {"PatchNotAPatch", "patch {IMG} BIG.BIN", 1},
};

class DryRunFailure : public testing::TestWithParam<std::tuple<FailCase, int>> {};

TEST_P(DryRunFailure, EndsAsTheRealCommand) {
    const auto& [c, mode] = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path(), mode);
    zt::WriteTree(tmp.path(), {{"SMALL.BIN", "0123456789"}, {"BIG.BIN", zt::RandomBytes(9000, 4)}});
    const std::string args = ct::Expand(c.args, "IMG", image.filename().string());
    const std::string before = zt::ReadBytes(image);

    const zt::CmdResult dry = ct::RunIn(tmp.path(), args + " --dry-run");
    ExpectUntouched(image, before);
    const zt::CmdResult real = ct::RunIn(tmp.path(), args);
    EXPECT_EQ(dry.code, c.code);
    EXPECT_EQ(dry.code, real.code);
    EXPECT_EQ(dry.out, "");
    EXPECT_FALSE(dry.err.empty());
    EXPECT_EQ(dry.err, real.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRunFailure, testing::Combine(testing::ValuesIn(kFailCases), testing::Values(0, 2)),
                         [](const testing::TestParamInfo<std::tuple<FailCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// In a raw image too the dry run leaves every byte as it was.
TEST(DryRunRaw, LeavesTheRawImageAsItWas) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path(), 2);
    zt::WriteTree(tmp.path(), {{"BIG.BIN", zt::RandomBytes(9000, 4)}});
    const std::string before = zt::ReadBytes(image);
    for (const char* args : {"import {IMG} BIG.BIN /PSP_GAME", "replace {IMG} /F1.BIN BIG.BIN", "grow {IMG} 3"}) {
        const zt::CmdResult r = ct::RunIn(tmp.path(), ct::Expand(args, "IMG", image.filename().string()) + " --dry-run");
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        EXPECT_NE(r.out.find("image grows by: "), std::string::npos) << args;
        ExpectUntouched(image, before);
    }
}

}  // namespace
