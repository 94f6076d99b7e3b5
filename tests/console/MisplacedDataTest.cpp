// Data where the volume does not expect it, as other makers' images hold it: a file on the
// volume's own structures, a file past the volume's end, bytes stored behind the volume, a
// session header's copy of the descriptors; and names longer than ISO 9660 allows. Every write
// that would damage data is refused with its cause named and the image byte for byte as it was;
// check and info name what they find.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;
using zt::kPvd;
using zt::kSec;

uint32_t Total(const std::string& img) { return zt::GetLe32(img, kPvd + 80); }

class MisplacedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        s_sample = zt::ReadBytes(zt::MakeSampleIso(Dir()));
        zt::WriteBytes(Dir() / "NEW.BIN", zt::RandomBytes(7000, 5));
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static const fs::path& Dir() { return s_pDir->path(); }
    static zt::CmdResult Run(const std::string& args) { return ct::RunIn(Dir(), args); }
    // The sample image changed by fn, written as name.
    template <class Fn>
    static fs::path Variant(const std::string& name, Fn fn) {
        std::string img = s_sample;
        fn(img);
        zt::WriteBytes(Dir() / name, img);
        return Dir() / name;
    }
    static zt::TempDir* s_pDir;
    static std::string s_sample;
};
zt::TempDir* MisplacedData::s_pDir = nullptr;
std::string MisplacedData::s_sample;

// Each write is refused naming the cause; the image is unchanged.
void ExpectWritesRefused(const fs::path& image, const std::string& cause) {
    const std::string before = zt::ReadBytes(image);
    const std::string img = zt::ShellQuote(image.string());
    for (const std::string& cmd : {"replace " + img + " /UMD_DATA.BIN NEW.BIN", "import " + img + " NEW.BIN /EMPTYDIR",
                                   "write " + img + " /F2048.BIN 10 NEW.BIN", "grow " + img + " 10"}) {
        SCOPED_TRACE(cmd);
        const zt::CmdResult r = ct::RunIn(image.parent_path(), cmd);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
    }
    EXPECT_TRUE(zt::ReadBytes(image) == before) << "image changed";
}

// A file lying on the system area, a descriptor, a path table or a folder opens and reads, but
// the image takes no writes (a write would overwrite the structure, and a folder import, which
// rebuilds the path tables, would change the file); check and info name the file.
TEST_F(MisplacedData, FileOnAVolumeStructure) {
    const uint32_t pathTableL = zt::GetLe32(s_sample, kPvd + 140);
    const uint32_t root = zt::GetLe32(s_sample, kPvd + 156 + 2);
    const struct {
        uint32_t lba;
        const char* what;    // as check and info name it
        const char* whatInRefusal;  // as the refusal names it
        const char* whatZh;         // as both name it in Chinese
    } kRows[] = {
        {3, "the system area", "the system area", "系统区"},
        {16, "the primary volume descriptor", "the volume descriptor (primary)", "卷描述符(primary)"},
        {pathTableL, "the type L path table", "the type L path table", "L 路径表"},
        {root, "the folder /", "the folder /", "目录 /"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.what);
        const fs::path image =
            Variant("on.iso", [&](std::string& i) { zt::SetRecordLba(i, zt::RecordAt(i, "UMD_DATA.BIN"), row.lba); });
        const std::string img = zt::ShellQuote(image.string());
        EXPECT_EQ(Run("ls " + img + " / -r").code, 0);
        const std::string place = "/UMD_DATA.BIN on " + std::string(row.what) + " (sector " + std::to_string(row.lba) + ")";
        const zt::CmdResult info = Run("info " + img);
        EXPECT_NE(info.out.find("files on volume structures: " + place + ", writes refused"), std::string::npos)
            << info.out;
        const zt::CmdResult check = Run("check " + img);
        EXPECT_EQ(check.code, 1);
        EXPECT_NE(check.out.find("/UMD_DATA.BIN: lies on " + std::string(row.what)), std::string::npos) << check.out;
        // In Chinese the line names the structure as the Chinese refusal does.
        const zt::CmdResult checkZh =
            zt::RunCmd("ZOLT_LANG=zh " + zt::ShellQuote(zt::ProgramPath().string()) + " check " + img);
        EXPECT_NE(checkZh.out.find("/UMD_DATA.BIN: 位于" + std::string(row.whatZh) + "(扇区 " + std::to_string(row.lba) +
                                   "),不能写入"),
                  std::string::npos)
            << checkZh.out;
        ExpectWritesRefused(image, "The file /UMD_DATA.BIN overlaps " + std::string(row.whatInRefusal) + " (sector " +
                                       std::to_string(row.lba) + ")");
    }
}

// The image file holds the sectors of a file that runs past the volume's end: it reads, but
// growth would overwrite it, and check and info say so.
TEST_F(MisplacedData, FilePastTheVolumesEnd) {
    const fs::path image = Variant("past.iso", [](std::string& i) {
        const uint32_t total = Total(i);
        zt::SetRecordLba(i, zt::RecordAt(i, "F2049.BIN"), total - 1);
        i.resize(size_t(total + 1) * kSec, 'P');
    });
    const std::string img = zt::ShellQuote(image.string());
    const zt::CmdResult check = Run("check " + img);
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("/F2049.BIN: runs past the volume's end"), std::string::npos) << check.out;
    const zt::CmdResult info = Run("info " + img);
    EXPECT_NE(info.out.find("files past the volume's end: /F2049.BIN, writes refused"), std::string::npos)
        << info.out;
    ExpectWritesRefused(image, "lies after the end of the volume");
}

// Bytes stored behind the volume belong to no file: growth over them is refused while they
// hold anything, and goes ahead over zeros, keeping the file's length where it was longer.
TEST_F(MisplacedData, GrowthOverBytesBehindTheVolume) {
    const uint32_t total = Total(s_sample);
    for (const char fill : {'\x5A', '\0'}) {
        SCOPED_TRACE(int(fill));
        const fs::path image = Variant("tail.iso", [&](std::string& i) { i += std::string(20 * kSec, fill); });
        const std::string img = zt::ShellQuote(image.string());
        const std::string before = zt::ReadBytes(image);
        const zt::CmdResult grow = Run("grow " + img + " 10");
        // A new file larger than every free run makes the image grow too.
        zt::WriteBytes(Dir() / "BIG.BIN", zt::RandomBytes(200 * kSec, 9));
        const zt::CmdResult import = Run("import " + img + " BIG.BIN /EMPTYDIR");
        if (fill != 0) {
            for (const zt::CmdResult* r : {&grow, &import}) {
                EXPECT_NE(r->code, 0);
                EXPECT_NE(r->err.find("): 20 sectors of it (sector " + std::to_string(total) + " is not empty)"),
                          std::string::npos)
                    << r->err;
            }
            EXPECT_NE(import.err.find("Not enough room in the ISO, and growing the ISO failed"), std::string::npos) << import.err;
            EXPECT_TRUE(zt::ReadBytes(image) == before) << "image changed";
            continue;
        }
        ASSERT_EQ(grow.code, 0) << grow.err;
        ASSERT_EQ(import.code, 0) << import.err;
        EXPECT_TRUE(zt::IsoinfoRead(image, "/EMPTYDIR/BIG.BIN") == zt::ReadBytes(Dir() / "BIG.BIN"));
    }
}

// A session header's copy of the descriptors (sector 32 + 16, its volume size counted from
// sector 32) follows every change of the primary descriptor, so readers that follow sessions
// see one session with the new size.
TEST_F(MisplacedData, SessionCopyOfTheDescriptorsFollows) {
    zt::WriteTree(Dir() / "xtree", {{"SUB", "", true}, {"SUB/A.BIN", zt::RandomBytes(3000, 2)}});
    const fs::path image = Dir() / "x.iso";
    const zt::CmdResult made = zt::RunCmd("xorriso -outdev " + zt::ShellQuote(image.string()) +
                                          " -system_id 'PSP GAME' -rockridge off -map " +
                                          zt::ShellQuote((Dir() / "xtree").string()) + " / 2>&1");
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string img = zt::ShellQuote(image.string());
    ASSERT_EQ(Run("import " + img + " NEW.BIN /SUB").code, 0);
    ASSERT_EQ(Run("grow " + img + " 100").code, 0);
    const std::string after = zt::ReadBytes(image);
    const uint32_t total = Total(after);
    EXPECT_EQ(zt::GetLe32(after, 48 * kSec + 80), total - 32);
    EXPECT_TRUE(after.substr(48 * kSec + 88, kSec - 88) == after.substr(kPvd + 88, kSec - 88));
    const zt::CmdResult toc = zt::RunCmd("xorriso -indev " + img + " -toc 2>&1");
    EXPECT_EQ(toc.out.find("broken"), std::string::npos) << toc.out;
    EXPECT_NE(toc.out.find("Media summary: 1 session"), std::string::npos) << toc.out;
}

// 7-Zip's extraction without the boot image it adds as a file of its own.
zt::TreeModel SevenZipFiles(const fs::path& image) {
    zt::TreeModel model = zt::SevenZipExtract(image);
    for (auto it = model.begin(); it != model.end();) it = it->first.rfind("/[BOOT]", 0) == 0 ? model.erase(it) : ++it;
    return model;
}

// The primary descriptor behind a boot record or a supplementary descriptor at sector 16 (some
// makers order the set so): the image exports what 7-Zip extracts (pycdlib and isoinfo refuse
// such images), and a write updates the primary where it lies.
TEST_F(MisplacedData, PrimaryDescriptorBehindAnother) {
    const struct {
        const char* name;
        const char* args;
        const char* set;
        const char* refusal;  // empty: writes go ahead
    } kRows[] = {
        {"boot.iso", "-b F2048.BIN -no-emul-boot", "16 El Torito boot record, 17 primary, 18 terminator", ""},
        {"joliet.iso", "-J", "16 Joliet, 17 primary, 18 terminator", "This ISO also holds another directory tree, Joliet"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const fs::path image = Dir() / row.name;
        zt::MakeIso(Dir() / "tree", image, row.args);
        std::string img = zt::ReadBytes(image);
        const std::string pvd = img.substr(kPvd, kSec);
        img.replace(kPvd, kSec, img.substr(kPvd + kSec, kSec));
        img.replace(kPvd + kSec, kSec, pvd);
        zt::WriteBytes(image, img);
        const std::string quoted = zt::ShellQuote(image.string());
        const fs::path out = Dir() / (std::string(row.name) + ".out");
        const zt::CmdResult ex = Run("export " + quoted + " / " + zt::ShellQuote(out.string()));
        ASSERT_EQ(ex.code, 0) << ex.err;
        EXPECT_TRUE(zt::ReadDiskTree(out) == SevenZipFiles(image));
        EXPECT_NE(Run("info " + quoted).out.find("volume descriptors: " + std::string(row.set)), std::string::npos);
        const zt::CmdResult import = Run("import " + quoted + " NEW.BIN /EMPTYDIR");
        if (*row.refusal) {
            EXPECT_NE(import.err.find(row.refusal), std::string::npos) << import.err;
            EXPECT_TRUE(zt::ReadBytes(image) == img) << "image changed";
            continue;
        }
        ASSERT_EQ(import.code, 0) << import.err;
        const std::string after = zt::ReadBytes(image);
        EXPECT_TRUE(after.substr(kPvd, kSec) == img.substr(kPvd, kSec)) << "the boot record stays";
        EXPECT_EQ(size_t(zt::GetLe32(after, kPvd + kSec + 80)) * kSec, after.size());
        const zt::TreeModel extracted = SevenZipFiles(image);
        ASSERT_TRUE(extracted.count("/EMPTYDIR/NEW.BIN") && extracted.at("/EMPTYDIR/NEW.BIN"));
        EXPECT_TRUE(*extracted.at("/EMPTYDIR/NEW.BIN") == zt::ReadBytes(Dir() / "NEW.BIN"));
    }
}

// New names keep ISO 9660's limits: 30 characters for a file's name and extension, 31 for a
// folder; the refusal names the limit and nothing changes. Existing names are not judged.
TEST_F(MisplacedData, NewNamesKeepTheLengthLimits) {
    const fs::path image = Variant("names.iso", [](std::string&) {});
    const std::string img = zt::ShellQuote(image.string());
    const std::string before = zt::ReadBytes(image);
    const std::string name30 = std::string(27, 'A') + ".BIN";  // 30 characters and the dot
    const std::string name31 = std::string(28, 'A') + ".BIN";
    const std::string dir32(32, 'D');
    const std::string name150 = std::string(146, 'B') + ".BIN";
    fs::create_directories(Dir() / "names" / dir32);
    for (const std::string& n : {name30, name31, name150}) zt::WriteBytes(Dir() / "names" / n, "x");
    zt::WriteBytes(Dir() / "names" / dir32 / "IN.BIN", "y");
    const struct {
        std::string args;
        std::string cause;
    } kRefused[] = {
        {"names/" + name31, "The file name " + name31 + " has 31 characters; an ISO9660 file name (name and extension, not counting the dot) has at most 30 characters"},
        {"names/" + name150, "The file name " + name150 + " has 149 characters"},
        {"names/" + dir32, "The folder name " + dir32 + " has 32 characters; an ISO9660 folder name has at most 31 characters"},
    };
    for (const auto& row : kRefused) {
        SCOPED_TRACE(row.args);
        const zt::CmdResult r = Run("import " + img + " " + row.args + " /EMPTYDIR");
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
        EXPECT_TRUE(zt::ReadBytes(image) == before) << "image changed";
    }
    ASSERT_EQ(Run("import " + img + " names/" + name30 + " /EMPTYDIR").code, 0);
    EXPECT_EQ(zt::IsoinfoRead(image, "/EMPTYDIR/" + name30), "x");
}

}  // namespace
