// Opening images: good genisoimage fixtures in all three sector formats read exactly as
// isoinfo, pycdlib and iso-read see them; malformed variants (bytes of a good image patched)
// are refused with their exact message and left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "file/ZOLT_memFile.h"
#include "iso/ZOLT_ISO_Interface.h"
#include "support/ErrorText.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;
using zt::kPvd;
using zt::kSec;

const std::string kBase = "iso/ZOLT_ISO_BASE.cpp";
const std::string kNoTerminator = "卷描述符集没有结束符(扇区 18 既不是卷描述符也不是结束符),不是完整的ISO9660卷";
const std::string kPsx = "iso/ZOLT_PsxISO.cpp";

using zt::MessageOf;

std::string Contents(CZOLT_memFile& f) {
    return std::string(reinterpret_cast<const char*>(f.Data()), size_t(f.GetFileSize()));
}

// The image in the asked sector format, written from a 2048-byte image held in a string.
fs::path WriteImage(const fs::path& dir, const std::string& img, int mode, const std::string& name = "img") {
    const fs::path iso = dir / (name + ".iso");
    zt::WriteBytes(iso, img);
    if (mode == 0) return iso;
    const fs::path raw = dir / (name + "_m" + std::to_string(mode) + ".bin");
    zt::MakeRawCopy(iso, raw, mode);
    return raw;
}

// Every entry below dir, walked with the image core's iterator.
void Walk(CZOLT_ISO_Base& iso, const DirEnt& dir, const std::string& path, std::vector<zt::IsoItem>& out) {
    char name[128];
    DirEnt rec;
    int32_t off = 48;
    for (;;) {
        off = iso.GetDirEnt(dir, off, true, &rec, name);
        ASSERT_GE(off, 0) << iso.m_strLastError;
        if (rec.len == 0) return;
        out.push_back({path + "/" + name, rec.IsDir(), rec.Lba(), rec.Size()});
        if (rec.IsDir()) Walk(iso, rec, path + "/" + name, out);
    }
}

class GoodImage : public ::testing::TestWithParam<int> {};

TEST_P(GoodImage, ListsAndReadsAsOutsideReadersDo) {
    const int mode = GetParam();
    zt::TempDir dir;
    const fs::path image = zt::MakeSampleIso(dir.path(), mode);
    const std::string before = zt::ReadBytes(image);
    const auto listed = zt::ExpectImageHolds(image, mode, zt::SampleModel(), "fixture", true);

    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, false)) << iso.m_strLastError;
    EXPECT_EQ(iso.m_nSectorMode, mode);
    std::vector<zt::IsoItem> walked;
    Walk(iso, iso.RootDirEnt(), "", walked);
    std::sort(walked.begin(), walked.end(), [](auto& a, auto& b) { return a.path < b.path; });
    ASSERT_EQ(walked.size(), listed.size());
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].path, listed[i].path);
        EXPECT_EQ(walked[i].lba, listed[i].lba) << walked[i].path;
        EXPECT_EQ(walked[i].size, listed[i].size) << walked[i].path;
        EXPECT_EQ(walked[i].dir, listed[i].dir) << walked[i].path;
    }
    // Every file read by name from its folder is the bytes it was built from.
    for (const auto& [path, content] : zt::SampleModel()) {
        if (!content) continue;
        DirEnt folder = iso.RootDirEnt();
        std::string rest = path.substr(1);
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1))
            ASSERT_GE(iso.FindFile(folder, rest.substr(0, slash).c_str(), &folder), 0) << path;
        CZOLT_memFile out;
        ASSERT_TRUE(iso.ReadFileByName(folder, rest.c_str(), out, int64_t(content->size()))) << iso.m_strLastError;
        EXPECT_TRUE(Contents(out) == *content) << path;
    }
    iso.CloseFile();
    iso.CloseFile();  // twice is harmless
    EXPECT_FALSE(iso.IsOpen());
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    ASSERT_TRUE(iso.OpenFile(image, true)) << iso.m_strLastError;  // an object opens again after closing
}

INSTANTIATE_TEST_SUITE_P(AllFormats, GoodImage, ::testing::Values(0, 1, 2));

// Lookups, the iterator's end record and the argument checks of reads, on the 2048 fixture.
TEST(ImageRead, LookupIteratorAndReadEdges) {
    zt::TempDir dir;
    const fs::path image = zt::MakeSampleIso(dir.path());
    const std::string img = zt::ReadBytes(image);
    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, false));
    const DirEnt root = iso.RootDirEnt();
    DirEnt game, sys, eboot;
    ASSERT_GE(iso.FindFile(root, "psp_game", &game), 0);
    ASSERT_GE(iso.FindFile(game, "SysDir", &sys), 0);
    ASSERT_GE(iso.FindFile(sys, "eboot.bin", &eboot), 0);
    EXPECT_EQ(eboot.Lba(), zt::RecordLba(img, zt::RecordAt(img, "EBOOT.BIN")));
    // A version suffix is no part of the name: "EBOOT.BIN;1" is the record EBOOT.BIN.
    for (const char* name : {"EBOOT.BIN;1", "eboot.bin;32767"}) {
        DirEnt found;
        ASSERT_GE(iso.FindFile(sys, name, &found), 0) << name;
        EXPECT_EQ(found.Lba(), eboot.Lba()) << name;
    }

    struct Miss {
        const char* name;
        const char* msg;
    };
    for (const Miss& m : {Miss{"\x01", "没找到文件"}, Miss{"EBOOT.BIN;", "没找到文件"}, Miss{"EBOOT.BIN;1a", "没找到文件"},
                          Miss{"EBOOT.BI", "没找到文件"}, Miss{"EBOOT.BI;1", "没找到文件"}, Miss{"", "不能查找空文件名"}}) {
        EXPECT_LT(iso.FindFile(sys, m.name, nullptr), 0) << m.name;
        EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), m.msg) << m.name;
    }
    // The end record sits right behind the root's last record (UMD_DATA.BIN sorts last).
    DirEnt end;
    const int32_t append = iso.FindFile(root, nullptr, &end);
    const size_t last = zt::RecordAt(img, "UMD_DATA.BIN");
    EXPECT_EQ(end.len, 0);
    EXPECT_EQ(size_t(root.Lba()) * kSec + size_t(append), last + uint8_t(img[last]));

    EXPECT_EQ(iso.GetDirEnt(root, 49, false, nullptr, nullptr), -1);
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "参数错误");
    EXPECT_EQ(iso.GetDirEnt(root, 2048, false, nullptr, nullptr), -1);
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "参数错误 nLbaIndex(1) >= nLbaCount(1)");
    EXPECT_FALSE(iso.CheckDirEnt(eboot));
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "参数错误,错误的DirEnt");

    const std::string content = *zt::SampleModel().at("/PSP_GAME/SYSDIR/EBOOT.BIN");
    CZOLT_memFile part;
    ASSERT_TRUE(iso.ReadFile(eboot, part, 3000, 100));
    EXPECT_TRUE(Contents(part) == content.substr(100, 3000));
    CZOLT_memFile none;
    EXPECT_TRUE(iso.ReadFile(eboot, none, 0, 5000));
    EXPECT_EQ(none.GetFileSize(), 0);
    EXPECT_FALSE(iso.ReadFile(eboot, none, 1, 5000));
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "文件长度不足");
    EXPECT_FALSE(iso.ReadFile(eboot, none, -1, 0));
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "参数错误");
    EXPECT_FALSE(iso.ReadFileByName(sys, std::string(121, 'A').c_str(), none, 0));
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "参数错误");
    EXPECT_FALSE(iso.ReadFileByName(sys, std::string(120, 'A').c_str(), none, 0));
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "没找到文件");
    EXPECT_EQ(none.GetFileSize(), 0);
}

// ---- malformed images -------------------------------------------------------------------

struct Bad {
    const char* what;
    std::function<void(std::string&)> patch;
    std::string module;  // empty: the image must open
    std::string msg;
    int kind = 2;
    // A UMD-kind image that opens but fails the identity rule: the rule's message, which every
    // write gives.
    std::string notUmd = "";
};

size_t RootLba(const std::string& img) { return zt::GetLe32(img, kPvd + 156 + 2); }
size_t DirSector(const std::string& img, const std::string& name) {
    return size_t(zt::RecordLba(img, zt::RecordAt(img, name))) * kSec;
}
uint32_t Total(const std::string& img) { return zt::GetLe32(img, kPvd + 80); }

// EMPTYDIR's sector rewritten with the given records behind its dot records.
void FillEmptyDir(std::string& img, const std::string& records) {
    const size_t at = DirSector(img, "EMPTYDIR");
    img.replace(at, kSec, zt::MakeDirSector(uint32_t(at / kSec), uint32_t(RootLba(img)), records));
}

// A chain of n folders "D" below EMPTYDIR, in sectors appended to the image.
void DeepChain(std::string& img, int n) {
    const uint32_t first = uint32_t(img.size() / kSec);
    FillEmptyDir(img, zt::MakeRecord("D", first, kSec, true));
    std::string chain;
    for (int k = 0; k < n; ++k) {
        const uint32_t parent = k == 0 ? uint32_t(DirSector(img, "EMPTYDIR") / kSec) : first + k - 1;
        chain += zt::MakeDirSector(first + k, parent, k + 1 < n ? zt::MakeRecord("D", first + k + 1, kSec, true) : "");
    }
    zt::AppendSectors(img, chain);
}

// Patches one byte of the record named name.
std::function<void(std::string&)> RecordByte(const char* name, size_t off, uint8_t value) {
    return [=](std::string& img) { img[zt::RecordAt(img, name) + off] = char(value); };
}

std::vector<Bad> BadImages(const std::string& good) {
    const std::string kBadRecord = "错误的目录项,目录项校验错误";
    return {
        {"standard identifier", [](std::string& i) { i[kPvd + 1] = 'X'; }, kBase, "不是 CD001"},
        {"descriptor type 2", [](std::string& i) { i[kPvd] = 2; }, kBase, "不支持的 卷描述 2.1"},
        {"descriptor version 3", [](std::string& i) { i[kPvd + 6] = 3; }, kBase, "不支持的 卷描述 1.3"},
        {"block size copies", [](std::string& i) { i[kPvd + 130] = 9; }, kBase, "逻辑块大小数不同"},
        {"block size 512", [](std::string& i) { zt::PutBoth16(i, kPvd + 128, 512); }, kBase,
         "逻辑块Size不为 2048 , (512)"},
        {"block size negative", [](std::string& i) { zt::PutBoth16(i, kPvd + 128, 0xF800); }, kBase,
         "逻辑块Size不为 2048 , (-2048)"},
        {"root record length", [](std::string& i) { i[kPvd + 156] = 33; }, kBase, "根目录 size 错误"},
        {"volume size copies", [](std::string& i) { i[kPvd + 87] ^= 1; }, kBase, "LBA大小总数不同"},
        {"path table size copies", [](std::string& i) { i[kPvd + 139] ^= 1; }, kBase, "LBAPathTableSize大小不同"},
        {"set size 1, sequence 2", [](std::string& i) { zt::PutBoth16(i, kPvd + 124, 2); }, kBase, "v6大小不同"},
        {"root record check", [](std::string& i) { i[kPvd + 157] = 1; }, kBase, "根目录校验失败"},
        // A second descriptor is read (the table test over real images); a set without its
        // terminator is not a volume.
        {"second descriptor ISO9660, no terminator", [](std::string& i) { i[17 * kSec] = 1; }, kBase, kNoTerminator},
        {"second descriptor Joliet, no terminator", [](std::string& i) { i[17 * kSec] = 2; }, kBase, kNoTerminator},
        {"boot record, no terminator", [](std::string& i) { i[17 * kSec] = 0; }, kBase, kNoTerminator},
        {"image ends before sector 17", [](std::string& i) { i.resize(17 * kSec); }, kBase, "读取ISO信息失败"},
        {"root at LBA 0", [](std::string& i) { zt::SetRecordLba(i, kPvd + 156, 0); }, kBase, "设置LBA保留区失败"},
        {"volume ends before the root", [](std::string& i) { zt::PutBoth32(i, kPvd + 80, uint32_t(RootLba(i) - 1)); },
         kBase, "设置LBA保留区失败"},
        {"root size 0", [](std::string& i) { zt::SetRecordSize(i, kPvd + 156, 0); }, kBase, "分配 根目录LBA失败"},
        {"volume ends at the root", [](std::string& i) { zt::PutBoth32(i, kPvd + 80, uint32_t(RootLba(i))); }, kBase,
         "分配 根目录LBA失败"},
        // Files past the volume's end and files sharing an extent are listed and read.
        {"extent crossing the volume end",
         [](std::string& i) { zt::SetRecordLba(i, zt::RecordAt(i, "F2049.BIN"), Total(i) - 1); }, "", ""},
        {"extent beyond the volume end",
         [](std::string& i) { zt::SetRecordLba(i, zt::RecordAt(i, "F1.BIN"), Total(i)); }, "", ""},
        {"two files sharing an extent",
         [](std::string& i) {
             zt::SetRecordLba(i, zt::RecordAt(i, "F1.BIN"), zt::RecordLba(i, zt::RecordAt(i, "F2048.BIN")));
         },
         "", ""},
        // A file on a folder is read as it lies (the image then takes no writes).
        {"file inside a folder's extent",
         [](std::string& i) {
             zt::SetRecordLba(i, zt::RecordAt(i, "EBOOT.BIN"), zt::RecordLba(i, zt::RecordAt(i, "SYSDIR")));
         },
         "", ""},
        {"zero-length file inside another extent",
         [](std::string& i) {
             zt::SetRecordLba(i, zt::RecordAt(i, "EMPTY.BIN"), zt::RecordLba(i, zt::RecordAt(i, "EBOOT.BIN")) + 1);
         },
         "", ""},
        // A "." of 50 bytes is legal (system use data); ".." then starts inside the 48-byte one.
        {"dot record of 50 bytes", [](std::string& i) { i[DirSector(i, "SYSDIR")] = 50; }, kBase, "不是DirEnt(2)"},
        {"dot record naming another extent",
         [](std::string& i) { zt::SetRecordLba(i, DirSector(i, "SYSDIR"), uint32_t(RootLba(i))); }, kBase,
         "不是DirEnt(1)"},
        {"dotdot record of 50 bytes, the next record read inside the old one",
         [](std::string& i) { i[DirSector(i, "SYSDIR") + 48] = 50; }, kBase, "错误的目录项,目录项校验错误"},
        {"dotdot record with a 2-byte name", [](std::string& i) { i[DirSector(i, "SYSDIR") + 48 + 32] = 2; }, kBase,
         "不是DirEnt(2)"},
        {"record: lba copies differ", RecordByte("F1.BIN", 9, 0x55), kBase, kBadRecord},
        {"record: negative lba",
         [](std::string& i) { zt::SetRecordLba(i, zt::RecordAt(i, "F1.BIN"), 0x80000010u); }, kBase, kBadRecord},
        {"record: volume sequence copies differ", RecordByte("F1.BIN", 31, 2), kBase, kBadRecord},
        // Sizes are unsigned: a file of 2 GiB is legal (its extent lies past this volume's end).
        {"record: file size 2 GiB",
         [](std::string& i) { zt::SetRecordSize(i, zt::RecordAt(i, "F1.BIN"), 0x80000000u); }, "", ""},
        {"record: folder size 2 GiB",
         [](std::string& i) { zt::SetRecordSize(i, zt::RecordAt(i, "SYSDIR"), 0x80000000u); }, kBase, kBadRecord},
        {"record: odd length", [](std::string& i) { i[zt::RecordAt(i, "F1.BIN")] += 1; }, kBase, kBadRecord},
        {"record: extended attributes", RecordByte("F1.BIN", 1, 1), kBase, kBadRecord},
        {"record: empty name", RecordByte("F1.BIN", 32, 0), kBase, kBadRecord},
        {"record: name of 128 bytes", RecordByte("F1.BIN", 32, 128), kBase, kBadRecord},
        {"record: folder size not whole sectors",
         [](std::string& i) { zt::SetRecordSize(i, zt::RecordAt(i, "SYSDIR"), 2049); }, kBase, kBadRecord},
        {"record shorter than its name",
         [](std::string& i) { FillEmptyDir(i, zt::MakeRecord("SIXTEEN_CHARS.XY", 0, 0, false, 40)); }, kBase,
         kBadRecord},
        {"name running past its sector",
         [](std::string& i) {
             // Seven 254-byte records reach offset 1874, a 100-byte one 1974; a 41-byte name
             // needs 88 bytes from there.
             std::string recs;
             for (int k = 0; k < 7; ++k) recs += zt::MakeRecord("F" + std::to_string(k), 0, 0, false, 254);
             recs += zt::MakeRecord("G", 0, 0, false, 100);
             recs += zt::MakeRecord(std::string(41, 'N'), 0, 0, false);
             recs.resize(kSec - 96);  // the sector ends inside the name
             FillEmptyDir(i, recs);
         },
         kBase, "错误的目录项,文件名长度错误"},
        {"folder naming the root (cycle)",
         [](std::string& i) { FillEmptyDir(i, zt::MakeRecord("LOOP", uint32_t(RootLba(i)), kSec, true)); }, kBase,
         "错误的目录项,目录循环:目录 /EMPTYDIR/LOOP (扇区 " + std::to_string(RootLba(good)) + ")指向它自己的上级目录 /"},
        {"folder naming itself (cycle)",
         [](std::string& i) {
             FillEmptyDir(i, zt::MakeRecord("SELF", uint32_t(DirSector(i, "EMPTYDIR") / kSec), kSec, true));
         },
         kBase,
         "错误的目录项,目录循环:目录 /EMPTYDIR/SELF (扇区 " + std::to_string(DirSector(good, "EMPTYDIR") / kSec) +
             ")指向它自己的上级目录 /EMPTYDIR"},
        {"folders nested 1000 deep", [](std::string& i) { DeepChain(i, 999); }, "", ""},
        {"folders nested 1001 deep", [](std::string& i) { DeepChain(i, 1000); }, kBase, "目录层数超过 1000 层"},
        // The identity rule decides whether an image is a UMD (and takes writes), not whether it opens.
        {"system identifier ending in a zero byte", [](std::string& i) { i[kPvd + 8 + 8] = 0; }, "", "", 2,
         "此ISO不是UMD"},
        {"system identifier in lower case", [](std::string& i) { i[kPvd + 8] = 'p'; }, "", "", 2, "此ISO不是UMD"},
        {"UMD, structure version 0", [](std::string& i) { i[kPvd + 881] = 0; }, "", "", 2, "文件结构版本不为 2 or 1"},
        {"UMD, structure version 1", [](std::string& i) { i[kPvd + 881] = 1; }, "", ""},
        {"UMD, structure version 2", [](std::string& i) { i[kPvd + 881] = 2; }, "", ""},
        {"UMD, structure version 3", [](std::string& i) { i[kPvd + 881] = 3; }, "", "", 2, "文件结构版本不为 2 or 1"},
        {"UMD, version 3 and not a UMD",
         [](std::string& i) {
             i[kPvd + 881] = 3;
             i[kPvd + 8] = 'X';
         },
         "", "", 2, "文件结构版本不为 2 or 1"},
        {"PSX, structure version 0", [](std::string& i) { i[kPvd + 881] = 0; }, kPsx, "文件结构版本不为 1", 1},
        {"PSX, structure version 1", [](std::string& i) { i[kPvd + 881] = 1; }, "", "", 1},
        {"PSX, structure version 2", [](std::string& i) { i[kPvd + 881] = 2; }, kPsx, "文件结构版本不为 1", 1},
        {"PSX, structure version 3", [](std::string& i) { i[kPvd + 881] = 3; }, kPsx, "文件结构版本不为 1", 1},
        {"PSX, any system identifier", [](std::string& i) { i[kPvd + 8] = 'X'; }, "", "", 1},
    };
}

TEST(ImageOpen, MalformedImagesAreRefusedWithTheirMessageAndLeftUnchanged) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    for (const Bad& c : BadImages(good)) {
        std::string img = good;
        c.patch(img);
        if (!c.module.empty()) {
            ASSERT_NE(img, good) << c.what;
        }
        for (int mode : {0, 1, 2}) {
            const fs::path image = WriteImage(dir.path(), img, mode);
            const std::string before = zt::ReadBytes(image);
            std::unique_ptr<CZOLT_ISO_Interface> iso;
            if (c.kind == 1)
                iso = std::make_unique<CZOLT_PsxISO>();
            else
                iso = std::make_unique<CZOLT_UMD>();
            const bool opened = iso->OpenFile(image, true);
            if (c.module.empty()) {
                EXPECT_TRUE(opened) << c.what << " mode " << mode << ": " << iso->m_strLastError;
                EXPECT_EQ(iso->m_strNotUmd, c.notUmd) << c.what;
                if (!c.notUmd.empty()) {
                    CZOLT_memFile src;
                    EXPECT_FALSE(iso->WriteFile(iso->RootDirEnt(), "NEW.BIN", &src, 0, 0, nullptr, true, false));
                    EXPECT_EQ(MessageOf(iso->m_strLastError, "iso/ZOLT_ISO_BASE_Write.cpp"), c.notUmd) << c.what;
                }
            } else {
                EXPECT_FALSE(opened) << c.what << " mode " << mode;
                EXPECT_FALSE(iso->IsOpen()) << c.what;
                EXPECT_EQ(iso->m_pLbaMap, nullptr) << c.what;
                EXPECT_EQ(MessageOf(iso->m_strLastError, c.module), c.msg) << c.what << " mode " << mode;
            }
            iso.reset();
            EXPECT_TRUE(zt::ReadBytes(image) == before) << c.what << " mode " << mode << ": image changed";
        }
    }
}

TEST(ImageOpen, MissingFileGivesTheSystemText) {
    CZOLT_UMD iso;
    EXPECT_FALSE(iso.OpenFile("/nonexistent/zolt/none.iso", false));
    const size_t head = iso.m_strLastError.find("\r\nline: ");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(iso.m_strLastError.substr(iso.m_strLastError.find("\r\n", head + 2) + 2), "没有那个文件或目录");
}

// A zero-length file records an LBA but owns no sector: genisoimage itself gives empty files
// the address of the next file, and the image must still open with that address taken.
TEST(ImageOpen, EmptyFilesOwnNoSectors) {
    zt::TempDir dir;
    const std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    std::string patched = img;
    const uint32_t eboot = zt::RecordLba(img, zt::RecordAt(img, "EBOOT.BIN"));
    zt::SetRecordLba(patched, zt::RecordAt(patched, "EMPTY.BIN"), eboot);
    const fs::path image = WriteImage(dir.path(), patched, 0);
    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, false)) << iso.m_strLastError;
    // EBOOT.BIN's first sector is still in use: claiming it again fails.
    EXPECT_FALSE(iso.m_pLbaMap->LbaMark(eboot, 1));
}

}  // namespace

namespace {

// A folder whose last record ends exactly at the end of its sector: iterating past it gives the
// end record at the folder's size, and the folder has no room for anything new.
TEST(ImageRead, RecordEndingAtTheSectorEnd) {
    zt::TempDir dir;
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    std::string recs;
    for (int k = 0; k < 7; ++k) recs += zt::MakeRecord("F" + std::to_string(k), 0, 0, false, 254);  // to 1874
    recs += zt::MakeRecord("LAST", 0, 0, false, 174);                                               // to 2048
    FillEmptyDir(img, recs);
    const fs::path image = WriteImage(dir.path(), img, 0);
    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, true)) << iso.m_strLastError;
    DirEnt folder, end;
    ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "EMPTYDIR", &folder), 0);
    EXPECT_EQ(iso.FindFile(folder, "last", nullptr), 1874);
    EXPECT_EQ(iso.FindFile(folder, nullptr, &end), 2048);
    EXPECT_EQ(end.len, 0);
    EXPECT_EQ(iso.GetDirEnt(folder, 1874, true, &end, nullptr), 2048);
    EXPECT_EQ(end.len, 0);
    // Behind offset 2014 no record fits (33 fixed bytes and a name).
    EXPECT_EQ(iso.GetDirEnt(folder, 2016, false, &end, nullptr), 2016);
    EXPECT_EQ(end.len, 0);
    EXPECT_EQ(iso.GetDirEnt(folder, 2016, true, &end, nullptr), -1);
    EXPECT_EQ(MessageOf(iso.m_strLastError, kBase),
              "参数错误 a_ParentDirEnt.size_le = 00000800 , nLbaOffset = 2016 , (2048-DEF_FN_make_DirLen(0)) = 2014");
    // A new record does not fit: the folder grows, and the record opens its second sector.
    CZOLT_memFile src;
    EXPECT_TRUE(iso.WriteFile(folder, "X", &src, 0, 0, nullptr, true, false)) << iso.m_strLastError;
    ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "EMPTYDIR", &folder), 0);
    EXPECT_EQ(folder.Size(), 2u * kSec);
    EXPECT_EQ(iso.FindFile(folder, "X", nullptr), 2048);
    iso.CloseFile();
    int listed = 0;
    for (const auto& it : zt::IsoinfoList(image)) listed += it.path.rfind("/EMPTYDIR/", 0) == 0;
    EXPECT_EQ(listed, 9);
}

// An image file cut short of its volume opens (the walk needs only the folders), and reading a
// file whose sectors are missing fails with its message.
TEST(ImageRead, SectorsMissingFromTheFile) {
    zt::TempDir dir;
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const uint32_t data = zt::RecordLba(img, zt::RecordAt(img, "DATA.BIN"));
    img.resize(size_t(data + 2) * kSec);
    for (int mode : {0, 1, 2}) {
        const fs::path image = WriteImage(dir.path(), img, mode);
        CZOLT_UMD iso;
        ASSERT_TRUE(iso.OpenFile(image, false)) << iso.m_strLastError;
        DirEnt game, usr;
        ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "PSP_GAME", &game), 0);
        ASSERT_GE(iso.FindFile(game, "USRDIR", &usr), 0);
        CZOLT_memFile out;
        EXPECT_FALSE(iso.ReadFileByName(usr, "DATA.BIN", out, 10000));
        EXPECT_EQ(MessageOf(iso.m_strLastError, kBase), "文件的数据在ISO文件之外(从扇区 " + std::to_string(data + 2) +
                                                            " 起,ISO文件只有 " + std::to_string(data + 2) +
                                                            " 个扇区),无法读出")
            << mode;
        CZOLT_memFile head;
        EXPECT_TRUE(iso.ReadFileByName(usr, "DATA.BIN", head, 4096));
        EXPECT_TRUE(Contents(head) == zt::SampleModel().at("/PSP_GAME/USRDIR/DATA.BIN")->substr(0, 4096));
    }
}

}  // namespace
