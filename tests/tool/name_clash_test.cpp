// Images holding names that differ only in case (genisoimage -allow-lowercase: same.bin and
// SAME.BIN) or only in version (pycdlib: TWOVER.BIN;1 and TWOVER.BIN;2). Every write by name
// (replace, write at an offset, import, patch application; the window calls the same tool
// functions) changes the record the name means exactly, or the one candidate there is, and
// refuses a name that several records may mean. Results are read back with isoinfo and pycdlib,
// and the other record must keep its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "file/ZOLT_File.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

const std::string kLower = zt::RandomBytes(3000, 401);
const std::string kUpper = zt::RandomBytes(5000, 402);
const std::string kOne = zt::RandomBytes(4000, 403);
const std::string kTwo = zt::RandomBytes(6000, 404);
const std::string kNew = zt::RandomBytes(7000, 405);
const std::string kPart = zt::RandomBytes(700, 406);
constexpr const char* kAmbiguous = "有多个文件名只差大小写或版本号,请写出其中一个的完整名称: ";

// "case": /same.bin;1 (kLower), /SAME.BIN;1 (kUpper), /low/x.bin;1 and /LOW/x.bin;1 (kLower).
// "version": /TWOVER.BIN;1 (kOne), /TWOVER.BIN;2 (kTwo).
// "case-mod"/"case-orig": one file /same.BIN;1 (kNew, kLower), for a patch naming it.
// "clash": /OK.BIN;1, /X.BIN and /X.BIN;1.
class NameClash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        const fs::path d = s_pDir->path();
        auto genisoimage = [&](const char* iso, const fs::path& tree) {
            const zt::CmdResult g =
                zt::RunCmd("genisoimage -quiet -allow-lowercase -sysid \"PSP GAME\" -xa -o " +
                           zt::ShellQuote((d / iso).string()) + " " + zt::ShellQuote(tree.string()));
            ASSERT_EQ(g.code, 0) << g.err;
        };
        zt::WriteTree(d / "tree", {{"same.bin", kLower},
                                   {"SAME.BIN", kUpper},
                                   {"low", "", true},
                                   {"low/x.bin", kLower},
                                   {"LOW", "", true},
                                   {"LOW/x.bin", kLower}});
        genisoimage("case.iso", d / "tree");
        zt::WriteTree(d / "mod", {{"same.BIN", kNew}});
        genisoimage("case-mod.iso", d / "mod");
        zt::WriteTree(d / "orig", {{"same.BIN", kLower}});
        genisoimage("case-orig.iso", d / "orig");
        zt::WriteBytes(d / "one", kOne);
        zt::WriteBytes(d / "two", kTwo);
        zt::WriteBytes(d / "mk.py",
                       "import sys, pycdlib\n"
                       "iso = pycdlib.PyCdlib()\n"
                       "iso.new(interchange_level=1, sys_ident='PSP GAME', xa=True)\n"
                       "iso.add_file(sys.argv[2], '/TWOVER.BIN;1')\n"
                       "iso.add_file(sys.argv[3], '/TWOVER.BIN;2')\n"
                       "iso.write(sys.argv[1])\n");
        const zt::CmdResult p = zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote((d / "mk.py").string()) + " " +
                                           zt::ShellQuote((d / "version.iso").string()) + " " +
                                           zt::ShellQuote((d / "one").string()) + " " +
                                           zt::ShellQuote((d / "two").string()));
        ASSERT_EQ(p.code, 0) << p.err;
        // A stored name without a version next to the same name with one (interchange level 4).
        zt::WriteBytes(d / "clash.py",
                       "import io, sys, pycdlib\n"
                       "iso = pycdlib.PyCdlib()\n"
                       "iso.new(interchange_level=4, sys_ident='PSP GAME', xa=True)\n"
                       "iso.add_fp(io.BytesIO(b'ok'), 2, '/OK.BIN;1')\n"
                       "iso.add_fp(io.BytesIO(b'plain'), 5, '/X.BIN')\n"
                       "iso.add_fp(io.BytesIO(b'one'), 3, '/X.BIN;1')\n"
                       "iso.write(sys.argv[1])\n"
                       "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                       "d[17 * 2048:18 * 2048] = d[18 * 2048:19 * 2048]  # no 1999 descriptor: the set ends\n"
                       "open(sys.argv[1], 'wb').write(d)\n");
        const zt::CmdResult c = zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote((d / "clash.py").string()) + " " +
                                           zt::ShellQuote((d / "clash.iso").string()));
        ASSERT_EQ(c.code, 0) << c.err;
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static fs::path Copy(const std::string& fixture, const fs::path& to) {
        fs::copy_file(*s_pDir / (fixture + ".iso"), to, fs::copy_options::overwrite_existing);
        return to;
    }
    static zt::TempDir* s_pDir;
};
zt::TempDir* NameClash::s_pDir = nullptr;

// The stored files of each fixture, with their content before any write.
const std::map<std::string, std::map<std::string, std::string>> kStored = {
    {"case",
     {{"/same.bin;1", kLower}, {"/SAME.BIN;1", kUpper}, {"/low/x.bin;1", kLower}, {"/LOW/x.bin;1", kLower}}},
    {"version", {{"/TWOVER.BIN;1", kOne}, {"/TWOVER.BIN;2", kTwo}}},
};

using Op = std::function<bool(CUmdTool&, const fs::path& dir)>;

Op Replace(std::string strDir, std::string strName) {
    return [=](CUmdTool& t, const fs::path& d) { return t.ReplaceFile(strDir, strName, d / "new.bin"); };
}
Op Write(std::string strDir, std::string strName) {
    return [=](CUmdTool& t, const fs::path& d) { return t.ImportToOffset(strDir, strName, 100, d / "part.bin"); };
}
// A disk file of that name, holding kNew, imported into strDir.
Op Import(std::string strDir, std::string strName) {
    return [=](CUmdTool& t, const fs::path& d) {
        fs::create_directories(d / "disk");
        zt::WriteBytes(d / "disk" / strName, kNew);
        return t.Import(d / "disk" / strName, strDir);
    };
}
// A patch made from a copy of the fixture whose strPath was replaced by kNew.
Op Patch(std::string fixtureCopy, std::string strDir, std::string strName) {
    return [=](CUmdTool& t, const fs::path& d) {
        {
            CUmdTool m, o;
            CZOLT_File patch;
            if (!m.Open(d / "modified.iso", true, 2) || !m.ReplaceFile(strDir, strName, d / "new.bin")) return false;
            if (!o.Open(d / fixtureCopy, false, 2) || !patch.OpenFile(d / "p.zopk", 4, 3) ||
                !m.CreatePatch(o, patch, true))
                return false;
        }
        CZOLT_File patch;
        int nDamaged = 0;
        return patch.OpenFile(d / "p.zopk", 1, 3) && t.ApplyPatch(patch, nDamaged);
    };
}

struct Case {
    const char* what;
    const char* fixture;
    Op op;
    std::optional<std::string> changed;  // the stored path that must change; nullopt: refused
    std::string candidates;              // for a refusal: the names the message lists
};

TEST_F(NameClash, WritesLandOnTheNamedRecordOrAreRefused) {
    const Case cases[] = {
        {"replace by stored name", "case", Replace("/", "same.bin;1"), "/same.bin;1", ""},
        {"replace by upper-case stored name", "case", Replace("", "SAME.BIN;1"), "/SAME.BIN;1", ""},
        {"replace by exact name without version", "case", Replace("/", "same.bin"), "/same.bin;1", ""},
        {"replace by upper-case name without version", "case", Replace("/", "SAME.BIN"), "/SAME.BIN;1", ""},
        {"replace by a name in neither case", "case", Replace("/", "Same.Bin"), std::nullopt,
         "SAME.BIN;1 , same.bin;1"},
        {"write at an offset", "case", Write("/", "same.bin"), "/same.bin;1", ""},
        {"write at an offset, neither case", "case", Write("/", "sAME.bin;1"), std::nullopt,
         "SAME.BIN;1 , same.bin;1"},
        {"import of same.bin", "case", Import("/", "same.bin"), "/same.bin;1", ""},
        {"import of SAME.BIN", "case", Import("", "SAME.BIN"), "/SAME.BIN;1", ""},
        {"import of Same.bin", "case", Import("/", "Same.bin"), std::nullopt, "SAME.BIN;1 , same.bin;1"},
        {"replace in the upper-case folder", "case", Replace("/LOW", "x.bin"), "/LOW/x.bin;1", ""},
        {"replace in the lower-case folder", "case", Replace("/low", "X.BIN"), "/low/x.bin;1", ""},
        {"replace in a folder named in neither case", "case", Replace("/Low", "x.bin"), std::nullopt, "LOW , low"},
        {"import into a folder named in neither case", "case", Import("/lOW", "x.bin"), std::nullopt, "LOW , low"},
        {"patch changing same.bin", "case", Patch("original.iso", "/", "same.bin;1"), "/same.bin;1", ""},
        {"patch changing SAME.BIN", "case", Patch("original.iso", "/", "SAME.BIN;1"), "/SAME.BIN;1", ""},
        {"patch naming same.BIN;1", "case", Patch("case-orig.iso", "/", "same.BIN;1"), std::nullopt,
         "SAME.BIN;1 , same.bin;1"},
        {"replace version 2", "version", Replace("/", "TWOVER.BIN;2"), "/TWOVER.BIN;2", ""},
        {"replace version 1", "version", Replace("/", "TWOVER.BIN;1"), "/TWOVER.BIN;1", ""},
        {"replace by lower-case name with version 2", "version", Replace("/", "twover.bin;2"), std::nullopt,
         "TWOVER.BIN;1 , TWOVER.BIN;2"},
        {"replace without a version", "version", Replace("/", "TWOVER.BIN"), std::nullopt,
         "TWOVER.BIN;1 , TWOVER.BIN;2"},
        {"write at an offset into version 2", "version", Write("/", "TWOVER.BIN;2"), "/TWOVER.BIN;2", ""},
        {"import of TWOVER.BIN;2", "version", Import("/", "TWOVER.BIN;2"), "/TWOVER.BIN;2", ""},
        {"import of TWOVER.BIN", "version", Import("/", "TWOVER.BIN"), std::nullopt, "TWOVER.BIN;1 , TWOVER.BIN;2"},
        {"patch changing version 1", "version", Patch("original.iso", "/", "TWOVER.BIN;1"), "/TWOVER.BIN;1", ""},
        {"patch changing version 2", "version", Patch("original.iso", "/", "TWOVER.BIN;2"), "/TWOVER.BIN;2", ""},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.fixture) + ": " + c.what;
        zt::TempDir dir;
        const fs::path image = Copy(c.fixture, dir / "image.iso");
        Copy(c.fixture, dir / "modified.iso");
        Copy(c.fixture, dir / "original.iso");
        Copy("case-orig", dir / "case-orig.iso");
        if (std::string(c.what) == "patch naming same.BIN;1") Copy("case-mod", dir / "modified.iso");
        zt::WriteBytes(dir / "new.bin", kNew);
        zt::WriteBytes(dir / "part.bin", kPart);
        const std::string before = zt::ReadBytes(image);
        {
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2)) << what << ": " << tool.GetErrorText();
            const bool bOk = c.op(tool, dir.path());
            EXPECT_EQ(bOk, c.changed.has_value()) << what << ": " << tool.GetErrorText();
            if (!c.changed) {
                EXPECT_NE(tool.GetErrorText().find(kAmbiguous + c.candidates), std::string::npos)
                    << what << ": " << tool.GetErrorText();
            }
        }
        if (!c.changed) {
            EXPECT_TRUE(zt::ReadBytes(image) == before) << what << ": a refused write changed the image";
            continue;
        }
        // The same records, one of them with new bytes, as two outside readers see them.
        std::vector<std::string> paths;
        for (const zt::IsoItem& it : zt::IsoinfoList(image))
            if (!it.dir) paths.push_back(it.path);
        std::vector<std::string> want;
        for (const auto& [path, content] : kStored.at(c.fixture)) want.push_back(path);
        std::sort(paths.begin(), paths.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(paths, want) << what << ": isoinfo -l";
        (void)zt::PycdlibList(image, dir / "py");
        for (const auto& [path, content] : kStored.at(c.fixture)) {
            const bool bTarget = path == *c.changed;
            std::string expect = content;
            if (bTarget && std::string(c.what).starts_with("write"))
                expect.replace(100, kPart.size(), kPart);
            else if (bTarget)
                expect = kNew;
            EXPECT_TRUE(zt::ReadBytes(dir / ("py" + path)) == expect)
                << what << ": " << path << (bTarget ? " should hold the new bytes" : " should be untouched");
        }
    }
}

// The command line says why and leaves the image alone (exit status not 0).
TEST_F(NameClash, CommandRefusesAnAmbiguousName) {
    zt::TempDir dir;
    const fs::path image = Copy("version", dir / "image.iso");
    zt::WriteBytes(dir / "new.bin", kNew);
    const std::string before = zt::ReadBytes(image);
    const zt::CmdResult r = zt::RunCmd(zt::ShellQuote(zt::ProgramPath().string()) + " replace " +
                                       zt::ShellQuote(image.string()) + " /TWOVER.BIN " +
                                       zt::ShellQuote((dir / "new.bin").string()));
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_NE(r.err.find(std::string(kAmbiguous) + "TWOVER.BIN;1 , TWOVER.BIN;2"), std::string::npos) << r.err;
    EXPECT_TRUE(zt::ReadBytes(image) == before);
}

// A folder export writes every file: the highest version under the plain name, the others
// under their stored name; names that differ only in case stay apart on a Linux disk. Where
// two files would still be one disk file, the export fails naming both and writes nothing.
TEST_F(NameClash, FolderExportKeepsEveryFile) {
    const struct {
        const char* fixture;
        zt::TreeModel want;  // disk path -> content; empty: the export fails
        const char* error;
    } cases[] = {
        {"version", {{"/TWOVER.BIN", kTwo}, {"/TWOVER.BIN;1", kOne}}, ""},
        {"case",
         {{"/same.bin", kLower},
          {"/SAME.BIN", kUpper},
          {"/low", std::nullopt},
          {"/low/x.bin", kLower},
          {"/LOW", std::nullopt},
          {"/LOW/x.bin", kLower}},
         ""},
        {"clash", {}, "/X.BIN , /X.BIN;1\r\n导出到磁盘会是同一个文件"},
    };
    for (const auto& c : cases) {
        zt::TempDir dir;
        const fs::path image = Copy(c.fixture, dir / "image.iso");
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, false, 2)) << c.fixture << ": " << tool.GetErrorText();
        const bool bOk = tool.ExportDir(dir / "out", "");
        EXPECT_EQ(bOk, !c.want.empty()) << c.fixture << ": " << tool.GetErrorText();
        if (c.want.empty()) {
            EXPECT_EQ(tool.GetErrorText(), c.error) << c.fixture;
            EXPECT_FALSE(fs::exists(dir / "out")) << c.fixture << ": nothing is written";
            continue;
        }
        EXPECT_EQ(zt::ReadDiskTree(dir / "out"), c.want) << c.fixture;
    }
}

}  // namespace
