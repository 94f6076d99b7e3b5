// New records take their place in a folder by the standard order of records (name, then
// extension, each padded with blanks, then version, highest first), whatever order they are
// imported in; the records behind move back, to the next sector or into a grown folder. The
// order is read with isoinfo (which lists records as stored) and compared with the order
// genisoimage gives the same names; the path tables and the new folders' "." records are
// checked with outside readers too.
#include <gtest/gtest.h>

#include <sstream>

#include "support/FolderLinks.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

// The names of a folder's records as `isoinfo -l` lists them (stored order), without "." and
// "..", a version or a trailing "." (genisoimage gives a name without extension one).
std::vector<std::string> StoredOrder(const fs::path& iso2048, const std::string& folder) {
    const zt::CmdResult r = zt::RunCmd("isoinfo -l -i " + zt::ShellQuote(iso2048.string()));
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    bool bIn = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            bIn = line == "Directory listing of " + folder + "/";
            continue;
        }
        const size_t at = line.find("]  ");
        if (!bIn || at == std::string::npos) continue;
        std::string name = line.substr(at + 3);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name == "." || name == "..") continue;
        if (const size_t semi = name.find(';'); semi != std::string::npos) name.erase(semi);
        if (!name.empty() && name.back() == '.') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// The order genisoimage gives these names (files, and folders where the name ends in "/").
std::vector<std::string> MakerOrder(const std::vector<std::string>& names) {
    zt::TempDir dir;
    std::vector<zt::TreeItem> tree{{"D", "", true}};
    for (const std::string& n : names) {
        const bool bDir = n.back() == '/';
        tree.push_back({"D/" + (bDir ? n.substr(0, n.size() - 1) : n), "x", bDir});
    }
    zt::WriteTree(dir / "tree", tree);
    zt::MakeIso(dir / "tree", dir / "ref.iso");
    return StoredOrder(dir / "ref.iso", "/D");
}

struct OrderCase {
    const char* what;
    int nPresent;                      // files F0100.BIN... the folder holds at first
    std::vector<std::string> added;    // in import order; a name ending in "/" is a folder
    uint32_t nSectorsBefore, nSectorsAfter;
};

// Records of 9-byte names take 56 bytes: 34 fill a sector behind "." and "..".
std::vector<OrderCase> Cases() {
    return {
        {"unsorted names into a small folder", 3,
         {"ZZZ.BIN", "AAA", "MMM.TXT", "MID/", "A.B", "AB", "ABC.X", "ABCD.X", "ABC", "A_B", "F0101.BIM", "F0101"}, 1, 1},
        {"inserting in front pushes a record into the next sector", 40, {"A.BIN", "F0120A.BIN"}, 2, 2},
        {"inserting in front of a full folder grows it", 34, {"A.BIN"}, 1, 2},
        {"a folder in front of a full folder grows it", 34, {"ADIR/"}, 1, 2},
    };
}

class RecordOrder : public ::testing::TestWithParam<size_t> {};

TEST_P(RecordOrder, NewRecordsTakeTheirPlace) {
    const OrderCase c = Cases().at(GetParam());
    zt::TempDir dir;
    std::vector<zt::TreeItem> tree{{"D", "", true}};
    std::vector<std::string> all;
    zt::TreeModel model;
    model["/D"] = std::nullopt;
    for (int i = 0; i < c.nPresent; ++i) {
        const std::string name = "F0" + std::to_string(100 + i) + ".BIN";
        tree.push_back({"D/" + name, name});
        all.push_back(name);
        model["/D/" + name] = name;
    }
    zt::WriteTree(dir / "tree", tree);
    const fs::path image = dir / "game.iso";
    zt::MakeIso(dir / "tree", image);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        for (const std::string& n : c.added) {
            if (n.back() == '/') {
                ASSERT_TRUE(tool.MakeDir("/D", n.substr(0, n.size() - 1))) << n << ": " << tool.GetErrorText();
                model["/D/" + n.substr(0, n.size() - 1)] = std::nullopt;
            } else {
                zt::WriteBytes(dir / n, "new " + n);
                ASSERT_TRUE(tool.Import(dir / n, "/D")) << n << ": " << tool.GetErrorText();
                model["/D/" + n] = "new " + n;
            }
            all.push_back(n);
        }
    }
    EXPECT_EQ(StoredOrder(image, "/D"), MakerOrder(all));
    const auto listed = zt::ExpectImageHolds(image, 0, model, c.what, true);
    const zt::IsoItem* folder = zt::FindItem(listed, "/D");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->size, c.nSectorsAfter * 2048);
    zt::ExpectFolderLinks(image, c.what);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordOrder, ::testing::Range<size_t>(0, Cases().size()));

// Folders made in any order: the path tables list them in the standard order (checked against
// the tree by ExpectFolderLinks), and each new folder's "." carries the time its record in the
// parent carries, as pycdlib reads both.
TEST(RecordOrder, NewFoldersInThePathTablesAndTheirDotDate) {
    zt::TempDir dir;
    const fs::path image = zt::MakeSampleIso(dir.path());
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        for (const char* name : {"ZDIR", "ADIR", "MDIR"}) ASSERT_TRUE(tool.MakeDir("", name)) << tool.GetErrorText();
        for (const char* name : {"Z2", "A2"}) ASSERT_TRUE(tool.MakeDir("/MDIR", name)) << tool.GetErrorText();
    }
    zt::ExpectFolderLinks(image, "new folders");
    const std::vector<std::string> root = StoredOrder(image, "");
    EXPECT_TRUE(std::is_sorted(root.begin(), root.end())) << "plain names sort as bytes here";
    const fs::path script = dir / "dates.py";
    zt::WriteBytes(script,
                   "import sys, pycdlib\n"
                   "iso = pycdlib.PyCdlib()\n"
                   "iso.open(sys.argv[1])\n"
                   "def d(r):\n"
                   "    t = r.date\n"
                   "    return (t.years_since_1900, t.month, t.day_of_month, t.hour, t.minute, t.second)\n"
                   "for p in ['/ZDIR', '/ADIR', '/MDIR', '/MDIR/Z2', '/MDIR/A2']:\n"
                   "    dot = next(iter(iso.list_children(iso_path=p)))\n"
                   "    print(p, dot.is_dot(), d(iso.get_record(iso_path=p)) == d(dot), d(dot)[0] >= 100)\n"
                   "iso.close()\n");
    const zt::CmdResult r = zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote(script.string()) + " " +
                                       zt::ShellQuote(image.string()));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "/ZDIR True True True\n/ADIR True True True\n/MDIR True True True\n/MDIR/Z2 True True True\n"
              "/MDIR/A2 True True True\n");
}

}  // namespace
