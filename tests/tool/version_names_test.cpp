// Images whose file names carry a version (";1"), as genisoimage without -N and pycdlib store
// them: replace, write, import and patch application find the stored record and change it in
// place; listings keep the stored name. Results are read back with isoinfo and pycdlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "file/ZOLT_File.h"
#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

const std::string kEboot = zt::RandomBytes(5000, 301);
const std::string kNew = zt::RandomBytes(7000, 302);
const std::string kPart = zt::RandomBytes(1000, 303);

// Two fixtures hold /PSP_GAME/SYSDIR/EBOOT.BIN;1 (kEboot) and /UMD_DATA.BIN;1; "plain" holds
// the same names without versions, with kNew in EBOOT.BIN.
class VersionFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        const fs::path tree = *s_pDir / "tree";
        zt::WriteTree(tree, {{"PSP_GAME", "", true},
                             {"PSP_GAME/SYSDIR", "", true},
                             {"PSP_GAME/SYSDIR/EBOOT.BIN", kEboot},
                             {"UMD_DATA.BIN", "UMD"}});
        // Without -N genisoimage adds the version.
        const zt::CmdResult g = zt::RunCmd("genisoimage -quiet -sysid \"PSP GAME\" -xa -o " +
                                           zt::ShellQuote((*s_pDir / "genisoimage.iso").string()) + " " +
                                           zt::ShellQuote(tree.string()));
        ASSERT_EQ(g.code, 0) << g.err;
        zt::WriteBytes(*s_pDir / "mk.py",
                       "import io, sys, pycdlib\n"
                       "iso = pycdlib.PyCdlib()\n"
                       "iso.new(interchange_level=1, sys_ident='PSP GAME', xa=True)\n"
                       "iso.add_directory('/PSP_GAME')\n"
                       "iso.add_directory('/PSP_GAME/SYSDIR')\n"
                       "d = open(sys.argv[2], 'rb').read()\n"
                       "iso.add_fp(io.BytesIO(d), len(d), '/PSP_GAME/SYSDIR/EBOOT.BIN;1')\n"
                       "iso.add_fp(io.BytesIO(b'UMD'), 3, '/UMD_DATA.BIN;1')\n"
                       "iso.write(sys.argv[1])\n");
        const zt::CmdResult p = zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote((*s_pDir / "mk.py").string()) + " " +
                                           zt::ShellQuote((*s_pDir / "pycdlib.iso").string()) + " " +
                                           zt::ShellQuote((tree / "PSP_GAME/SYSDIR/EBOOT.BIN").string()));
        ASSERT_EQ(p.code, 0) << p.err;
        // The same tree with kNew, stored without versions (-N).
        const fs::path tree2 = *s_pDir / "tree2";
        zt::WriteTree(tree2, {{"PSP_GAME", "", true},
                              {"PSP_GAME/SYSDIR", "", true},
                              {"PSP_GAME/SYSDIR/EBOOT.BIN", kNew},
                              {"UMD_DATA.BIN", "UMD"}});
        const zt::CmdResult n = zt::RunCmd("genisoimage -quiet -sysid \"PSP GAME\" -xa -N -o " +
                                           zt::ShellQuote((*s_pDir / "plain.iso").string()) + " " +
                                           zt::ShellQuote(tree2.string()));
        ASSERT_EQ(n.code, 0) << n.err;
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static fs::path Copy(const std::string& maker, const fs::path& to) {
        fs::copy_file(*s_pDir / (maker + ".iso"), to, fs::copy_options::overwrite_existing);
        return to;
    }
    static zt::TempDir* s_pDir;
};
zt::TempDir* VersionFixtures::s_pDir = nullptr;

struct Case {
    const char* name;
    // Changes EBOOT.BIN through the tool; disk holds kNew as "EBOOT.BIN" and "h.bin", kPart as "w.bin".
    std::function<bool(CUmdTool&, const fs::path& disk, const fs::path& dir)> op;
    std::string want;
};

// Runs a patch made from original -> modified (modified has kNew) against the open tool's image.
bool ApplyPatchFrom(CUmdTool& tool, const fs::path& dir, const fs::path& original) {
    const fs::path modified = dir / "modified.iso";
    fs::copy_file(original, modified);
    {
        CUmdTool m;
        if (!m.Open(modified, true, 2) || !m.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", dir / "disk/h.bin"))
            return false;
        CUmdTool o;
        CZOLT_File patch;
        if (!o.Open(original, false, 2) || !patch.OpenFile(dir / "p.zopk", 4, 3) || !m.CreatePatch(o, patch, true))
            return false;
    }
    CZOLT_File patch;
    int nDamaged = 0;
    return patch.OpenFile(dir / "p.zopk", 1, 3) && tool.ApplyPatch(patch, nDamaged);
}

TEST_F(VersionFixtures, StoredRecordIsFoundAndChangedInPlace) {
    const Case cases[] = {
        {"replace by plain name",
         [](CUmdTool& t, const fs::path& d, const fs::path&) {
             return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", d / "h.bin");
         },
         kNew},
        {"replace by stored name",
         [](CUmdTool& t, const fs::path& d, const fs::path&) {
             return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN;1", d / "h.bin");
         },
         kNew},
        {"write at an offset",
         [](CUmdTool& t, const fs::path& d, const fs::path&) {
             return t.ImportToOffset("/PSP_GAME/SYSDIR", "eboot.bin", 100, d / "w.bin");
         },
         kEboot.substr(0, 100) + kPart + kEboot.substr(1100)},
        {"import of a disk file", [](CUmdTool& t, const fs::path& d, const fs::path&) {
             return t.Import(d / "EBOOT.BIN", "PSP_GAME/SYSDIR");
         },
         kNew},
        {"patch application", [](CUmdTool& t, const fs::path&, const fs::path& dir) {
             return ApplyPatchFrom(t, dir, dir / "original.iso");
         },
         kNew},
    };
    for (const char* maker : {"genisoimage", "pycdlib"}) {
        for (const Case& c : cases) {
            const std::string what = std::string(maker) + ": " + c.name;
            zt::TempDir dir;
            const fs::path image = Copy(maker, dir / "image.iso");
            Copy(maker, dir / "original.iso");
            fs::create_directories(dir / "disk");
            zt::WriteBytes(dir / "disk/EBOOT.BIN", kNew);
            zt::WriteBytes(dir / "disk/h.bin", kNew);
            zt::WriteBytes(dir / "disk/w.bin", kPart);
            {
                CUmdTool tool;
                ASSERT_TRUE(tool.Open(image, true, 2)) << what << ": " << tool.GetErrorText();
                EXPECT_TRUE(c.op(tool, dir / "disk", dir.path())) << what << ": " << tool.GetErrorText();
                // Listings keep the stored name.
                ListHandle* h = tool.OpenList("/PSP_GAME/SYSDIR");
                ASSERT_NE(h, nullptr) << what;
                ListEntry e;
                std::vector<std::string> names;
                while (tool.NextEntry(h, e)) names.push_back(e.m_szName);
                tool.CloseList(h);
                EXPECT_EQ(names, std::vector<std::string>{"EBOOT.BIN;1"}) << what;
            }
            // One record, the new bytes, seen by two outside readers.
            const std::vector<zt::IsoItem> listed = zt::IsoinfoList(image);
            int nEboot = 0;
            for (const zt::IsoItem& it : listed) nEboot += it.path.find("/SYSDIR/EBOOT") != std::string::npos;
            EXPECT_EQ(nEboot, 1) << what << ": isoinfo -l";
            const zt::IsoItem* it = zt::FindItem(listed, "/PSP_GAME/SYSDIR/EBOOT.BIN;1");
            ASSERT_NE(it, nullptr) << what;
            EXPECT_EQ(it->size, c.want.size()) << what;
            EXPECT_TRUE(zt::IsoinfoRead(image, "/PSP_GAME/SYSDIR/EBOOT.BIN;1") == c.want) << what << ": isoinfo -x";
            (void)zt::PycdlibList(image, dir / "py");
            EXPECT_TRUE(zt::ReadBytes(dir / "py/PSP_GAME/SYSDIR/EBOOT.BIN;1") == c.want) << what << ": pycdlib";
        }
    }
}

// Export finds the stored record by its plain name; a folder export writes the names without
// their version, and importing that folder again changes the same records.
TEST_F(VersionFixtures, ExportAndReimportKeepOneRecord) {
    for (const char* maker : {"genisoimage", "pycdlib"}) {
        zt::TempDir dir;
        const fs::path image = Copy(maker, dir / "image.iso");
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << maker << ": " << tool.GetErrorText();
        EXPECT_TRUE(tool.ExportFile(dir / "one.bin", "/PSP_GAME/SYSDIR", "EBOOT.BIN")) << maker << ": "
                                                                                         << tool.GetErrorText();
        EXPECT_TRUE(zt::ReadBytes(dir / "one.bin") == kEboot) << maker;
        ASSERT_TRUE(tool.ExportDir(dir / "out", "")) << maker << ": " << tool.GetErrorText();
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir / "out").generic_string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"PSP_GAME/SYSDIR/EBOOT.BIN", "UMD_DATA.BIN"})) << maker;
        EXPECT_TRUE(zt::ReadBytes(dir / "out/PSP_GAME/SYSDIR/EBOOT.BIN") == kEboot) << maker;

        zt::WriteBytes(dir / "out/PSP_GAME/SYSDIR/EBOOT.BIN", kNew);
        ASSERT_TRUE(tool.Import(dir / "out/PSP_GAME", "")) << maker << ": " << tool.GetErrorText();
        ASSERT_TRUE(tool.Import(dir / "out/UMD_DATA.BIN", "")) << maker << ": " << tool.GetErrorText();
        tool.Close();
        const std::vector<zt::IsoItem> listed = zt::IsoinfoList(image);
        std::vector<std::string> paths;
        for (const zt::IsoItem& it : listed)
            if (!it.dir) paths.push_back(it.path);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/PSP_GAME/SYSDIR/EBOOT.BIN;1", "/UMD_DATA.BIN;1"})) << maker;
        EXPECT_TRUE(zt::IsoinfoRead(image, "/PSP_GAME/SYSDIR/EBOOT.BIN;1") == kNew) << maker;
    }
}

// A patch between an image with versions and one without pairs EBOOT.BIN;1 with EBOOT.BIN:
// one changed file whose original checksum is checked, nothing added.
TEST_F(VersionFixtures, PatchPairsNamesWithAndWithoutVersion) {
    zt::TempDir dir;
    const fs::path original = Copy("genisoimage", dir / "original.iso");
    const fs::path modified = Copy("plain", dir / "plain.iso");
    {
        CUmdTool m, o;
        CZOLT_File patch;
        ASSERT_TRUE(m.Open(modified, false, 2)) << m.GetErrorText();
        ASSERT_TRUE(o.Open(original, false, 2)) << o.GetErrorText();
        ASSERT_TRUE(patch.OpenFile(dir / "p.zopk", 4, 3));
        ASSERT_TRUE(m.CreatePatch(o, patch, true)) << m.GetErrorText();
    }
    // Header and one block: EBOOT.BIN with its content.
    EXPECT_EQ(fs::file_size(dir / "p.zopk"), 2088u + 533u + kNew.size());
    CUmdTool t;
    CZOLT_File patch;
    int nDamaged = 0;
    ASSERT_TRUE(t.Open(original, true, 2)) << t.GetErrorText();
    ASSERT_TRUE(patch.OpenFile(dir / "p.zopk", 1, 3));
    ASSERT_TRUE(t.ApplyPatch(patch, nDamaged)) << t.GetErrorText();
    t.Close();
    std::vector<std::string> paths;
    for (const zt::IsoItem& it : zt::IsoinfoList(original))
        if (!it.dir) paths.push_back(it.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/PSP_GAME/SYSDIR/EBOOT.BIN;1", "/UMD_DATA.BIN;1"}));
    EXPECT_TRUE(zt::IsoinfoRead(original, "/PSP_GAME/SYSDIR/EBOOT.BIN;1") == kNew);
}

}  // namespace
