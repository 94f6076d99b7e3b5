// Images made by other programs (genisoimage with and without -xa, -J, -R, -iso-level 4, El
// Torito, hard links; xorriso; pycdlib with and without XA) through the commands: each opens,
// lists what pycdlib lists, exports what isoinfo extracts, passes check and names its
// descriptors; a write either reads back right in the outside readers or is refused with the
// cause named and the image byte for byte as it was.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "console/ConsoleTestSupport.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;

const std::string kNew = zt::RandomBytes(7000, 23);
const std::string kSysId = "-sysid 'PSP GAME' ";

// pycdlib builds an image of the tree below argv[1]: argv[3] "xa" adds the XA records.
const char* const kPycdlibMake = R"PY(
import os, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.new(sys_ident='PSP GAME', xa=(sys.argv[3] == 'xa'))
root = sys.argv[1]
for top, dirs, files in sorted(os.walk(root)):
    rel = os.path.relpath(top, root)
    base = '' if rel == '.' else '/' + rel
    for d in sorted(dirs):
        iso.add_directory(base + '/' + d)
    for f in sorted(files):
        name = f if '.' in f else f + '.'
        iso.add_file(os.path.join(top, f), base + '/' + name + ';1')
iso.write(sys.argv[2])
)PY";

struct Row {
    const char* name;     // image file name
    std::string make;     // shell text; {TREE} and {OUT} are filled in
    const char* volumeSet;  // the "volume descriptors:" line's value
    const char* trees;      // the "other trees:" line's value
    bool bUmd;
    // Empty: replace and import succeed. Else the cause every write is refused with.
    const char* refusal;
};

const Row kRows[] = {
    {"gen_xa.iso", "genisoimage -quiet " + kSysId + "-xa -N -o {OUT} {TREE}", "16 primary, 17 terminator", "none",
     true, ""},
    {"gen_plain.iso", "genisoimage -quiet " + kSysId + "-o {OUT} {TREE}", "16 primary, 17 terminator", "none", true,
     ""},
    {"gen_joliet.iso", "genisoimage -quiet " + kSysId + "-xa -J -o {OUT} {TREE}", "16 primary, 17 Joliet, 18 terminator",
     "Joliet, writes refused", true, "This ISO also holds another directory tree, Joliet"},
    {"gen_rr.iso", "genisoimage -quiet " + kSysId + "-R -o {OUT} {TREE}", "16 primary, 17 terminator",
     "Rock Ridge, writes refused", true, "This ISO also holds another directory tree, Rock Ridge"},
    {"gen_xa_rr.iso", "genisoimage -quiet " + kSysId + "-xa -R -o {OUT} {TREE}", "16 primary, 17 terminator",
     "Rock Ridge, writes refused", true, "This ISO also holds another directory tree, Rock Ridge"},
    {"gen_level4.iso", "genisoimage -quiet " + kSysId + "-iso-level 4 -o {OUT} {TREE}",
     "16 primary, 17 ISO 9660:1999, 18 terminator", "ISO 9660:1999, writes refused", true,
     "This ISO also holds another directory tree, ISO 9660:1999"},
    {"gen_boot.iso", "genisoimage -quiet " + kSysId + "-b BOOT.IMG -no-emul-boot -o {OUT} {TREE}",
     "16 primary, 17 El Torito boot record, 18 terminator", "none", true, ""},
    {"gen_links.iso", "genisoimage -quiet " + kSysId + "-graft-points -o {OUT} /={TREE} /COPY.BIN={TREE}/SUB/DATA.BIN",
     "16 primary, 17 terminator", "none", true, ""},
    {"gen_linux.iso", "genisoimage -quiet -o {OUT} {TREE}", "16 primary, 17 terminator", "none", false,
     "This ISO is not a UMD"},
    {"xorriso_rr.iso", "xorriso -outdev {OUT} -map {TREE} / 2>/dev/null", nullptr, "Rock Ridge, writes refused", false,
     "This ISO also holds another directory tree, Rock Ridge"},
    {"xorriso.iso", "xorriso -outdev {OUT} -system_id 'PSP GAME' -rockridge off -map {TREE} / 2>/dev/null", nullptr,
     "none", true, ""},
    {"pycdlib_xa.iso", "/usr/bin/python3 {PY} {TREE} {OUT} xa", "16 primary, 17 terminator", "none", true, ""},
    {"pycdlib.iso", "/usr/bin/python3 {PY} {TREE} {OUT} no", "16 primary, 17 terminator", "none", true, ""},
};

std::string WithoutVersion(std::string path) {
    const size_t semi = path.rfind(';');
    return semi == std::string::npos ? path : path.substr(0, semi);
}

// The value of "key: value" in the command's output.
std::string Field(const std::string& out, const std::string& key) {
    const size_t at = out.find("\n" + key + ": ");
    if (at == std::string::npos) return "<missing " + key + ">";
    const size_t from = at + key.size() + 3;
    return out.substr(from, out.find('\n', from) - from);
}

// The files of a listing made by ls -r (path -> size).
std::map<std::string, uint32_t> Files(const std::string& listing) {
    std::map<std::string, uint32_t> files;
    std::istringstream lines(listing);
    std::string kind, lba, size, date, path;
    while (std::getline(lines, kind, '\t') && std::getline(lines, lba, '\t') && std::getline(lines, size, '\t') &&
           std::getline(lines, date, '\t') && std::getline(lines, path))
        if (kind == "f") files[path] = uint32_t(std::stoul(size));
    return files;
}

class ForeignImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        zt::WriteTree(Dir() / "tree", {{"PSP_GAME", "", true},
                                       {"PSP_GAME/SYSDIR", "", true},
                                       {"PSP_GAME/SYSDIR/EBOOT.BIN", zt::RandomBytes(5000, 1)},
                                       {"SUB", "", true},
                                       {"SUB/DATA.BIN", zt::RandomBytes(3000, 2)},
                                       {"SUB/A.TXT", "ten bytes!"},
                                       {"README", "read me\n"},
                                       {"BOOT.IMG", zt::RandomBytes(4096, 3)}});
        zt::WriteBytes(Dir() / "make.py", kPycdlibMake);
        zt::WriteBytes(Dir() / "NEW.BIN", kNew);
        for (const Row& r : kRows) {
            std::string cmd = ct::Expand(r.make, "TREE", zt::ShellQuote((Dir() / "tree").string()));
            cmd = ct::Expand(cmd, "OUT", zt::ShellQuote((Dir() / r.name).string()));
            cmd = ct::Expand(cmd, "PY", zt::ShellQuote((Dir() / "make.py").string()));
            const zt::CmdResult made = zt::RunCmd(cmd);
            ASSERT_EQ(made.code, 0) << r.name << ": " << made.out << made.err;
        }
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static const fs::path& Dir() { return s_pDir->path(); }
    static zt::CmdResult Run(const std::string& args) { return ct::RunIn(Dir(), args); }
    static zt::TempDir* s_pDir;
};
zt::TempDir* ForeignImages::s_pDir = nullptr;

TEST_F(ForeignImages, ReadLikeOutsideReaders) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const fs::path image = Dir() / r.name;
        const zt::CmdResult ls = Run("ls " + zt::ShellQuote(image.string()) + " / -r");
        ASSERT_EQ(ls.code, 0) << ls.err;
        EXPECT_EQ(ct::SortedLines(ls.out), ct::PycdlibListing(image));

        const fs::path out = Dir() / (std::string(r.name) + ".out");
        const zt::CmdResult ex = Run("export " + zt::ShellQuote(image.string()) + " / " + zt::ShellQuote(out.string()));
        ASSERT_EQ(ex.code, 0) << ex.err;
        const auto files = Files(ls.out);
        EXPECT_GE(files.size(), 5u);
        for (const auto& [path, size] : files) {
            const std::string bytes = zt::ReadBytes(out / WithoutVersion(path).substr(1));
            EXPECT_EQ(bytes.size(), size) << path;
            EXPECT_TRUE(bytes == zt::IsoinfoRead(image, path)) << path;
        }

        const zt::CmdResult info = Run("info " + zt::ShellQuote(image.string()));
        ASSERT_EQ(info.code, 0) << info.err;
        if (r.volumeSet) {
            EXPECT_EQ(Field(info.out, "volume descriptors"), r.volumeSet);
        }
        EXPECT_EQ(Field(info.out, "other trees"), r.trees);
        EXPECT_EQ(Field(info.out, "UMD"), r.bUmd ? "yes" : "no (This ISO is not a UMD), writes refused");
        const zt::CmdResult check = Run("check " + zt::ShellQuote(image.string()));
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

// Replace a file and import a new one: the outside readers see both, the untouched files and
// every other name of a shared file keep their bytes; or the image refuses both before writing.
TEST_F(ForeignImages, WritesReadBackOrAreRefused) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const fs::path original = Dir() / r.name;
        const fs::path image = Dir() / ("w_" + std::string(r.name));
        fs::copy_file(original, image, fs::copy_options::overwrite_existing);
        const std::string before = zt::ReadBytes(image);
        const std::string img = zt::ShellQuote(image.string());
        const zt::CmdResult replaced = Run("replace " + img + " /SUB/DATA.BIN NEW.BIN");
        const zt::CmdResult imported = Run("import " + img + " NEW.BIN /SUB");
        if (*r.refusal) {
            EXPECT_NE(replaced.code, 0);
            EXPECT_NE(imported.code, 0);
            EXPECT_NE(replaced.err.find(r.refusal), std::string::npos) << replaced.err;
            EXPECT_NE(imported.err.find(r.refusal), std::string::npos) << imported.err;
            EXPECT_TRUE(zt::ReadBytes(image) == before) << "image changed";
            continue;
        }
        ASSERT_EQ(replaced.code, 0) << replaced.err;
        ASSERT_EQ(imported.code, 0) << imported.err;
        const zt::CmdResult ls = Run("ls " + img + " / -r");
        EXPECT_EQ(ct::SortedLines(ls.out), ct::PycdlibListing(image));
        const auto files = Files(ls.out);
        const auto old = Files(Run("ls " + zt::ShellQuote(original.string()) + " / -r").out);
        // The new name takes a version exactly when its neighbours carry one.
        const bool bVersions = old.count("/SUB/DATA.BIN;1") > 0;
        const std::string newPath = bVersions ? "/SUB/NEW.BIN;1" : "/SUB/NEW.BIN";
        const std::string dataPath = bVersions ? "/SUB/DATA.BIN;1" : "/SUB/DATA.BIN";
        ASSERT_EQ(files.count(newPath), 1u) << ls.out;
        EXPECT_TRUE(zt::IsoinfoRead(image, newPath) == kNew);
        EXPECT_TRUE(zt::IsoinfoRead(image, dataPath) == kNew);
        EXPECT_TRUE(zt::IsoReadFile(image, newPath) == kNew);
        for (const auto& [path, size] : old) {
            if (path != dataPath) {
                EXPECT_TRUE(zt::IsoinfoRead(image, path) == zt::IsoinfoRead(original, path)) << path;
            }
        }
        const zt::TreeModel extracted = zt::SevenZipExtract(image);
        ASSERT_TRUE(extracted.count("/SUB/NEW.BIN") && extracted.at("/SUB/NEW.BIN")) << r.name;
        EXPECT_TRUE(*extracted.at("/SUB/NEW.BIN") == kNew);
        // Either image may be the original or the modified one.
        const zt::CmdResult diff = Run("diff " + zt::ShellQuote(original.string()) + " " + img);
        EXPECT_NE(diff.out.find("changed\t" + dataPath), std::string::npos) << diff.out << diff.err;
        EXPECT_NE(diff.out.find("added\t" + newPath), std::string::npos) << diff.out << diff.err;
        const zt::CmdResult patch =
            Run("mkpatch " + zt::ShellQuote(original.string()) + " " + img + " " + zt::ShellQuote(r.name) + ".zopk");
        EXPECT_EQ(patch.code, 0) << patch.out << patch.err;
        const zt::CmdResult back = Run("diff " + img + " " + zt::ShellQuote(original.string()));
        EXPECT_NE(back.out.find("deleted\t" + newPath), std::string::npos) << back.out << back.err;
    }
}

// A file that shares its sectors with another name moves when replaced whole (the other name
// keeps the old bytes); a write at an offset, which would keep some old bytes, is refused.
TEST_F(ForeignImages, SharedAndBootFiles) {
    const fs::path links = Dir() / "links.iso";
    fs::copy_file(Dir() / "gen_links.iso", links, fs::copy_options::overwrite_existing);
    const std::string img = zt::ShellQuote(links.string());
    const std::string before = zt::ReadBytes(links);
    const zt::CmdResult offset = Run("write " + img + " /COPY.BIN 10 NEW.BIN");
    EXPECT_NE(offset.code, 0);
    EXPECT_NE(offset.err.find("This file shares its data with another file name (a hard link)"), std::string::npos) << offset.err;
    EXPECT_TRUE(zt::ReadBytes(links) == before);
    const zt::CmdResult dry = Run("replace " + img + " /COPY.BIN NEW.BIN --dry-run");
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_NE(dry.out.find("file /COPY.BIN moves"), std::string::npos) << dry.out;
    ASSERT_EQ(Run("replace " + img + " /COPY.BIN NEW.BIN").code, 0);
    EXPECT_TRUE(zt::IsoinfoRead(links, "/COPY.BIN;1") == kNew);
    EXPECT_TRUE(zt::IsoinfoRead(links, "/SUB/DATA.BIN;1") == zt::ReadBytes(Dir() / "tree/SUB/DATA.BIN"));

    // El Torito: the boot image and the catalog are not written; other files are.
    const fs::path boot = Dir() / "boot.iso";
    fs::copy_file(Dir() / "gen_boot.iso", boot, fs::copy_options::overwrite_existing);
    const std::string bootBefore = zt::ReadBytes(boot);
    for (const char* path : {"/BOOT.IMG", "/BOOT.CAT"}) {
        const zt::CmdResult r = Run("replace " + zt::ShellQuote(boot.string()) + " " + path + " NEW.BIN");
        EXPECT_NE(r.code, 0) << path;
        EXPECT_NE(r.err.find("This file is a boot image or boot catalogue (El Torito)"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(zt::ReadBytes(boot) == bootBefore);
}

}  // namespace
