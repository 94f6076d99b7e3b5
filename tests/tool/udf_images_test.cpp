// Images that also carry a UDF tree (genisoimage -udf): the second file system is found at
// open, browsing and export work as usual, and every writing operation is refused before a
// single byte of the image changes.
#include <gtest/gtest.h>

#include <functional>

#include "file/ZOLT_File.h"
#include "file/ZOLT_memFile.h"
#include "support/ErrorText.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zt::kSec;

std::string Refusal(const std::string& fs) {
    return "此ISO还带有第二个文件系统 " + fs + ",写入只会改ISO9660部分并破坏它,所以不能写入此ISO";
}

// The sample tree as udf.iso (-udf), its raw copies udf_m1.bin and udf_m2.bin, plain.iso
// (no -udf) and a patch made from plain.iso for plain.iso.
class UdfImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        const fs::path tree = Dir() / "tree";
        zt::WriteTree(tree, zt::SampleTree());
        zt::MakeIso(tree, Dir() / "udf.iso", "-udf");
        zt::MakeIso(tree, Dir() / "plain.iso");
        zt::MakeRawCopy(Dir() / "udf.iso", Dir() / "udf_m1.bin", 1);
        zt::MakeRawCopy(Dir() / "udf.iso", Dir() / "udf_m2.bin", 2);
        fs::create_directories(Dir() / "disk/NEWDIR");
        zt::WriteBytes(Dir() / "disk/EBOOT.BIN", zt::RandomBytes(7000, 41));
        zt::WriteBytes(Dir() / "disk/NEWDIR/A.BIN", "a");
        fs::copy_file(Dir() / "plain.iso", Dir() / "modified.iso");
        CUmdTool m, o;
        CZOLT_File patch;
        ASSERT_TRUE(m.Open(Dir() / "modified.iso", true, 2) &&
                    m.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", Dir() / "disk/EBOOT.BIN"));
        ASSERT_TRUE(o.Open(Dir() / "plain.iso", false, 2) && patch.OpenFile(Dir() / "p.zopk", 4, 3) &&
                    m.CreatePatch(o, patch, false))
            << m.GetErrorText();
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static const fs::path& Dir() { return s_pDir->path(); }
    static zt::TempDir* s_pDir;
};
zt::TempDir* UdfImages::s_pDir = nullptr;

// The volume recognition sequence behind the descriptor set names UDF; nothing else does.
TEST_F(UdfImages, FoundAtOpen) {
    const std::string udf = zt::ReadBytes(Dir() / "udf.iso");
    ASSERT_EQ(udf.substr(18 * kSec + 1, 5), "BEA01");
    ASSERT_EQ(udf.substr(19 * kSec + 1, 5), "NSR02");
    auto edited = [&](size_t at, const std::string& bytes) {
        std::string s = udf;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const struct {
        const char* what;
        std::string image;  // bytes, or "" for the file named by file
        const char* file;
        const char* want;
    } rows[] = {
        {"genisoimage -udf", "", "udf.iso", "UDF (NSR02)"},
        {"raw Mode 1", "", "udf_m1.bin", "UDF (NSR02)"},
        {"raw Mode 2", "", "udf_m2.bin", "UDF (NSR02)"},
        {"without -udf", "", "plain.iso", ""},
        {"NSR03", edited(19 * kSec + 1, "NSR03"), nullptr, "UDF (NSR03)"},
        {"a sequence without NSR", edited(19 * kSec + 1, "BOOT2"), nullptr, ""},
        {"NSR behind a sector that ends the sequence", edited(18 * kSec, std::string(kSec, '\0')), nullptr, ""},
    };
    for (const auto& r : rows) {
        zt::TempDir dir;
        fs::path image = Dir() / (r.file ? r.file : "");
        if (!r.file) {
            image = dir / "edited.iso";
            zt::WriteBytes(image, r.image);
        }
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, false, 2)) << r.what << ": " << tool.GetErrorText();
        EXPECT_EQ(tool.OtherFileSystem(), r.want) << r.what;
    }
}

// Every writing operation of the tool object and of the image core: refused with the reason,
// the image byte for byte as it was.
TEST_F(UdfImages, EveryWriteIsRefusedBeforeAnything) {
    const fs::path disk = Dir() / "disk";
    using Op = std::function<bool(CUmdTool&)>;
    auto core = [](CUmdTool& t, const std::function<bool(CZOLT_ISO_Interface&)>& fn) {
        CZOLT_ISO_Interface& iso = *t.Image();
        const bool ok = fn(iso);
        t.SetError(zt::MessageOf(iso.m_strLastError, "iso/ZOLT_ISO_BASE_Write"));
        return ok;
    };
    const struct {
        const char* what;
        Op op;
    } rows[] = {
        {"import of a file", [&](CUmdTool& t) { return t.Import(disk / "EBOOT.BIN", "PSP_GAME/SYSDIR"); }},
        {"import of a folder", [&](CUmdTool& t) { return t.Import(disk / "NEWDIR", ""); }},
        {"folder import", [&](CUmdTool& t) { return t.ImportDir(disk / "NEWDIR", ""); }},
        {"replace", [&](CUmdTool& t) { return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", disk / "EBOOT.BIN"); }},
        {"write at an offset",
         [&](CUmdTool& t) { return t.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 10, disk / "EBOOT.BIN"); }},
        {"grow", [](CUmdTool& t) { return t.AddSectors(5); }},
        {"new folder", [](CUmdTool& t) { return t.MakeDir("", "NEWDIR"); }},
        {"one file's bytes",
         [](CUmdTool& t) {
             CZOLT_memFile src;
             return t.PutFile(src, "SRC", "NEW.BIN", "", 0, true, nullptr);
         }},
        {"patch",
         [&](CUmdTool& t) {
             CZOLT_File patch;
             int nDamaged = 0;
             return patch.OpenFile(Dir() / "p.zopk", 1, 3) && t.ApplyPatch(patch, nDamaged);
         }},
        {"image core: file",
         [&](CUmdTool& t) {
             return core(t, [](CZOLT_ISO_Interface& iso) {
                 CZOLT_memFile src;
                 return iso.WriteFile(iso.RootDirEnt(), "NEW.BIN", &src, 0, 0, nullptr, true, false);
             });
         }},
        {"image core: folder",
         [&](CUmdTool& t) {
             return core(t, [](CZOLT_ISO_Interface& iso) { return iso.CreateDir(iso.RootDirEnt(), "NEWDIR"); });
         }},
        {"image core: growth",
         [&](CUmdTool& t) { return core(t, [](CZOLT_ISO_Interface& iso) { return iso.AddLbaCount(3); }); }},
    };
    for (const char* file : {"udf.iso", "udf_m1.bin"}) {
        zt::TempDir dir;
        const fs::path image = dir / file;
        fs::copy_file(Dir() / file, image);
        const std::string before = zt::ReadBytes(image);
        for (const auto& r : rows) {
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
            ASSERT_TRUE(tool.IsWritable());
            EXPECT_FALSE(r.op(tool)) << file << ": " << r.what;
            EXPECT_EQ(tool.GetErrorText(), Refusal("UDF (NSR02)")) << file << ": " << r.what;
            tool.Close();
            EXPECT_TRUE(zt::ReadBytes(image) == before) << file << ": " << r.what << " changed the image";
        }
    }
}

// Listing and export read the ISO 9660 tree as on any other image.
TEST_F(UdfImages, BrowsingAndExportWork) {
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(Dir() / "udf.iso", true, 2)) << tool.GetErrorText();
    ListEntry e;
    ASSERT_TRUE(tool.GetEntryInfo("/PSP_GAME/SYSDIR", "EBOOT.BIN", e)) << tool.GetErrorText();
    EXPECT_EQ(e.m_nSize, 5000u);
    zt::TempDir out;
    ASSERT_TRUE(tool.ExportDir(out / "all", "")) << tool.GetErrorText();
    EXPECT_EQ(zt::ReadDiskTree(out / "all"), zt::ReadDiskTree(Dir() / "tree"));
}

}  // namespace
