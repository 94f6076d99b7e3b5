// Hostile images, the rows the open checks' table leaves out: both-endian disagreements,
// truncation, odd root records, the end of a directory sector, extents of 0xFFFFFFFF, in the
// system area, over directories or over other files, cycles through a grandparent, a folder
// with two parents, a folder of 100,000 entries and raw sectors with a bad sync or mode.
// Every row is opened through the tool object in each stored layout it applies to: a refused
// image gives its message, an accepted one lists and reads every file, and either way the
// image file is byte for byte what it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "file/ZOLT_memFile.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zt::kPvd;
using zt::kSec;

const std::string kBase = "iso/ZOLT_ISO_BASE.cpp";
const std::string kRaw = "iso/ZOLT_ISO_Raw.cpp";
const std::string kBadRecord = "错误的目录项,目录项校验错误";
// The read of a file whose data the image file does not hold names that (checked against the
// number of sectors the stored image holds).
const std::string kOutside = "<data outside the file>";

// The message of the tool's text "path\r\n\r\nfile: MODULE\r\nline: N\r\nMESSAGE".
std::string ToolMessage(const std::string& text, const fs::path& image, const std::string& module) {
    const std::string head = image.string() + "\r\n\r\nfile: " + module + "\r\nline: ";
    if (text.rfind(head, 0) != 0) return "<bad head> " + text;
    const size_t eol = text.find("\r\n", head.size());
    if (eol == std::string::npos || eol == head.size()) return "<bad line> " + text;
    for (size_t i = head.size(); i < eol; ++i)
        if (text[i] < '0' || text[i] > '9') return "<bad line> " + text;
    return text.substr(eol + 2);
}

size_t RootLba(const std::string& img) { return zt::GetLe32(img, kPvd + 156 + 2); }
size_t Rec(const std::string& img, const std::string& name) { return zt::RecordAt(img, name); }
uint32_t LbaOf(const std::string& img, const std::string& name) { return zt::RecordLba(img, Rec(img, name)); }
uint32_t Total(const std::string& img) { return zt::GetLe32(img, kPvd + 80); }
size_t DirSector(const std::string& img, const std::string& name) { return size_t(LbaOf(img, name)) * kSec; }

// A folder's sector rewritten: its dot records, then the given records.
void FillDir(std::string& img, const std::string& dir, uint32_t parentLba, const std::string& records) {
    const size_t at = DirSector(img, dir);
    img.replace(at, kSec, zt::MakeDirSector(uint32_t(at / kSec), parentLba, records));
}
void FillEmptyDir(std::string& img, const std::string& records) {
    FillDir(img, "EMPTYDIR", uint32_t(RootLba(img)), records);
}

// A record appended behind the last record of a folder's (single) sector.
void AppendRecord(std::string& img, const std::string& dir, const std::string& record) {
    const size_t at = DirSector(img, dir);
    size_t end = at;
    while (img[end] != 0) end += uint8_t(img[end]);
    ASSERT_LE(end - at + record.size(), kSec);
    img.replace(end, record.size(), record);
}

// Byte offset inside an image of the given layout where 2048-byte sector s, byte b, is stored.
size_t StoredOffset(int mode, size_t s, size_t b) {
    if (mode == 0) return s * kSec + b;
    return s * 2352 + (mode == 1 ? 16 : 24) + b;
}

struct Row {
    const char* what;
    std::function<void(std::string&)> patch;  // on the 2048-byte image
    std::string module;                        // empty: the image must open
    std::string msg;
    std::vector<int> modes = {0, 1, 2};
    // After conversion to the layout (the 2048-byte image given too): raw framing, truncation.
    std::function<void(std::string&, int, const std::string&)> stored = nullptr;
    // For images that open: a file whose read must fail, and the message of that failure.
    std::string unreadable = "";
    std::string unreadableMsg = "";
};

std::vector<Row> Rows(const std::string& good) {
    // Cut the stored image at byte b of the 2048-byte sector where the named extent starts
    // (plus extra sectors); an empty name cuts at the root folder.
    auto cutAt = [](const char* name, size_t extra, size_t b) {
        return [=](std::string& s, int mode, const std::string& img) {
            const size_t sector = (*name ? LbaOf(img, name) : RootLba(img)) + extra;
            s.resize(StoredOffset(mode, sector, b));
        };
    };
    return {
        // Both-endian copies.
        {"file record: size copies differ (only the little-endian copy counts)",
         [](std::string& i) { i[Rec(i, "F2048.BIN") + 14] ^= 0x7F; }, "", ""},
        {"root record: lba copies differ", [](std::string& i) { i[kPvd + 156 + 6] ^= 1; }, kBase, "根目录校验失败"},
        {"root record: size copies differ (only the little-endian copy counts)",
         [](std::string& i) { i[kPvd + 156 + 14] ^= 0x40; }, "", ""},
        {"root record: volume sequence copies differ", [](std::string& i) { i[kPvd + 156 + 30] = 7; }, kBase,
         "根目录校验失败"},
        {"dot record: lba copies differ", [](std::string& i) { i[DirSector(i, "SYSDIR") + 6] ^= 1; }, kBase,
         "不是DirEnt(1)"},
        {"folder record: lba copies differ", [](std::string& i) { i[Rec(i, "SYSDIR") + 9] ^= 1; }, kBase, kBadRecord},
        // Truncated images.
        {"image cut inside a file's data", nullptr, "", "", {0, 1, 2}, cutAt("DATA.BIN", 2, 100),
         "/PSP_GAME/USRDIR/DATA.BIN", kOutside},
        // A folder sector that cannot be read is reported as a read failure.
        {"image cut at the root folder's sector", nullptr, kBase, "读数据出错", {0, 1, 2}, cutAt("", 0, 0)},
        {"image cut inside a folder's sector", nullptr, kBase, "读数据出错", {0, 1, 2}, cutAt("SYSDIR", 0, 1000)},
        // Root record oddities.
        {"root size not whole sectors", [](std::string& i) { zt::SetRecordSize(i, kPvd + 156, 2049); }, kBase,
         "根目录校验失败"},
        {"root size 0xFFFFFFFF", [](std::string& i) { zt::SetRecordSize(i, kPvd + 156, 0xFFFFFFFFu); }, kBase,
         "根目录校验失败"},
        {"root size 0x7FFFF800", [](std::string& i) { zt::SetRecordSize(i, kPvd + 156, 0x7FFFF800u); }, kBase,
         "分配 根目录LBA失败"},
        {"root extent 0xFFFFFFFF", [](std::string& i) { zt::SetRecordLba(i, kPvd + 156, 0xFFFFFFFFu); }, kBase,
         "根目录校验失败"},
        {"root extent beyond the volume", [](std::string& i) { zt::SetRecordLba(i, kPvd + 156, Total(i) + 5); },
         kBase, "设置LBA保留区失败"},
        // No folder starts in the system area or on the descriptors (the root included: it need
        // not be the lowest extent, since it moves when it grows).
        {"root extent in the system area", [](std::string& i) { zt::SetRecordLba(i, kPvd + 156, 5); }, kBase,
         "参数错误,错误的DirEnt"},
        {"root extent on the volume descriptor", [](std::string& i) { zt::SetRecordLba(i, kPvd + 156, 16); }, kBase,
         "参数错误,错误的DirEnt"},
        // The end of a directory sector.
        {"stray length byte at offset 2047", [](std::string& i) { i[DirSector(i, "SYSDIR") + 2047] = 48; }, "", ""},
        {"stray length byte at offset 2046", [](std::string& i) { i[DirSector(i, "SYSDIR") + 2046] = 48; }, "", ""},
        {"record of 48 bytes ending exactly at the sector end",
         [](std::string& i) {
             std::string recs;
             for (int k = 0; k < 7; ++k) recs += zt::MakeRecord("F" + std::to_string(k), 0, 0, false, 254);
             recs += zt::MakeRecord("G", 0, 0, false, 126);  // 96 + 7 * 254 + 126 = 2000
             recs += zt::MakeRecord("H", 0, 0, false);      // 48 bytes at 2000
             FillEmptyDir(i, recs);
         },
         "", ""},
        {"record at offset 2000 whose name runs past the sector",
         [](std::string& i) {
             std::string recs;
             for (int k = 0; k < 7; ++k) recs += zt::MakeRecord("F" + std::to_string(k), 0, 0, false, 254);
             recs += zt::MakeRecord("G", 0, 0, false, 126);
             std::string last = zt::MakeRecord("HH", 0, 0, false);  // needs 50 bytes
             last.resize(48);
             recs += last;
             FillEmptyDir(i, recs);
         },
         kBase, "错误的目录项,文件名长度错误"},
        // Extents and sizes of 0xFFFFFFFF.
        {"file extent 0xFFFFFFFF", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), 0xFFFFFFFFu); },
         kBase, kBadRecord},
        {"folder extent 0xFFFFFFFF", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "SYSDIR"), 0xFFFFFFFFu); },
         kBase, kBadRecord},
        // Files of up to 4 GiB, and extents past the volume's end, are listed; what the image file
        // does not hold cannot be read.
        {"file size 0xFFFFFFFF", [](std::string& i) { zt::SetRecordSize(i, Rec(i, "F1.BIN"), 0xFFFFFFFFu); }, "", "",
         {0, 1, 2}, nullptr, "/F1.BIN", kOutside},
        {"folder size 0xFFFFFFFF", [](std::string& i) { zt::SetRecordSize(i, Rec(i, "SYSDIR"), 0xFFFFFFFFu); },
         kBase, kBadRecord},
        {"file size 0x7FFFFFFF", [](std::string& i) { zt::SetRecordSize(i, Rec(i, "F1.BIN"), 0x7FFFFFFFu); }, "", "",
         {0, 1, 2}, nullptr, "/F1.BIN", kOutside},
        {"folder size 0x7FFFF800", [](std::string& i) { zt::SetRecordSize(i, Rec(i, "SYSDIR"), 0x7FFFF800u); },
         kBase,
         "错误的目录项,目录 /PSP_GAME/SYSDIR 的扇区 " + std::to_string(LbaOf(good, "SYSDIR")) + "-" +
             std::to_string(LbaOf(good, "SYSDIR") + 0x7FFFF800u / kSec - 1) + " 超出卷的末尾(卷只有 " +
             std::to_string(Total(good)) + " 个扇区)"},
        {"file extent 0x7FFFFFFF", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), 0x7FFFFFFFu); }, "",
         "", {0, 1, 2}, nullptr, "/F1.BIN", kOutside},
        // Files over the system area, the descriptors and directories are read as they lie (the
        // image then takes no writes: the misplaced-data tests).
        {"file extent in the system area", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), 3); }, "", ""},
        {"file extent on the volume descriptor", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), 16); },
         "", ""},
        {"file extent on the root folder",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), uint32_t(RootLba(i))); }, "", ""},
        // Files whose extents overlap share those sectors (as hard links do): both are read.
        {"file running from its own sector over the next file",
         [](std::string& i) { zt::SetRecordSize(i, Rec(i, "F1.BIN"), 2 * kSec + 1); }, "", ""},
        {"file starting inside another file's extent",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), LbaOf(i, "F2049.BIN") + 1); }, "", ""},
        {"folder extent on a file's data",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTYDIR"), LbaOf(i, "F1.BIN")); }, kBase,
         "不是DirEnt(1)"},
        // Zero-length files own no sector: whatever their extent says, as long as the record
        // itself is valid (a negative extent is not).
        {"empty file with its extent beyond the volume",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTY.BIN"), Total(i) + 1000); }, "", ""},
        {"empty file with extent 0x7FFFFFFF",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTY.BIN"), 0x7FFFFFFFu); }, "", ""},
        {"empty file with its extent in the system area",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTY.BIN"), 0); }, "", ""},
        {"empty file with its extent on the root folder",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTY.BIN"), uint32_t(RootLba(i))); }, "", ""},
        {"empty file with extent 0xFFFFFFFF", [](std::string& i) { zt::SetRecordLba(i, Rec(i, "EMPTY.BIN"), 0xFFFFFFFFu); },
         "", ""},
        {"file of one byte with extent 0x80000000",
         [](std::string& i) { zt::SetRecordLba(i, Rec(i, "F1.BIN"), 0x80000000u); }, kBase, kBadRecord},
        // Cycles and shared folders.
        // (A folder naming itself or the root: the open checks' table.)
        {"folder naming its grandparent, not the root (cycle)",
         [](std::string& i) { AppendRecord(i, "SYSDIR", zt::MakeRecord("UP", LbaOf(i, "PSP_GAME"), kSec, true)); },
         kBase,
         "错误的目录项,目录循环:目录 /PSP_GAME/SYSDIR/UP (扇区 " + std::to_string(LbaOf(good, "PSP_GAME")) +
             ")指向它自己的上级目录 /PSP_GAME"},
        {"folder reachable from two parents",
         [](std::string& i) { FillEmptyDir(i, zt::MakeRecord("SYS2", LbaOf(i, "SYSDIR"), kSec, true)); }, kBase,
         "错误的目录项,目录 /PSP_GAME/SYSDIR 的扇区 " + std::to_string(LbaOf(good, "SYSDIR")) + "-" + std::to_string(LbaOf(good, "SYSDIR")) +
             " 已属于另一个目录(一个目录有两个上级,或两个目录重叠)"},
        {"file listed in two folders",
         [](std::string& i) {
             FillEmptyDir(i, zt::MakeRecord("EBOOT.BIN", LbaOf(i, "EBOOT.BIN"), 5000, false));
         },
         "", ""},
        // Folder names every walk by path can follow: one component, naming one folder.
        {"folder name starting with a zero byte (a path walk would list its parent again)",
         [](std::string& i) { i[Rec(i, "PSP_GAME") + 33] = 0; }, kBase, "错误的目录项,目录名不能用作路径"},
        {"folder name holding a zero byte", [](std::string& i) { i[Rec(i, "PSP_GAME") + 35] = 0; }, kBase,
         "错误的目录项,目录名不能用作路径"},
        {"folder name starting with a slash", [](std::string& i) { i[Rec(i, "SYSDIR") + 33] = '/'; }, kBase,
         "错误的目录项,目录名不能用作路径"},
        {"two folders of the same name",
         [](std::string& i) {
             const uint32_t first = uint32_t(i.size() / kSec), parent = LbaOf(i, "EMPTYDIR");
             FillEmptyDir(i, zt::MakeRecord("D", first, kSec, true) + zt::MakeRecord("D", first + 1, kSec, true));
             zt::AppendSectors(i, zt::MakeDirSector(first, parent) + zt::MakeDirSector(first + 1, parent));
         },
         kBase, "错误的目录项,同一目录下有同名目录"},
        {"two folders whose names differ only in case (each reached by its own path)",
         [](std::string& i) {
             const uint32_t first = uint32_t(i.size() / kSec), parent = LbaOf(i, "EMPTYDIR");
             FillEmptyDir(i, zt::MakeRecord("D", first, kSec, true) + zt::MakeRecord("d", first + 1, kSec, true));
             zt::AppendSectors(i, zt::MakeDirSector(first, parent, zt::MakeRecord("IN_UPPER", 0, 0, false)) +
                                      zt::MakeDirSector(first + 1, parent, zt::MakeRecord("IN_LOWER", 0, 0, false)));
         },
         "", ""},
        {"a folder and a file of the same name",
         [](std::string& i) {
             const uint32_t first = uint32_t(i.size() / kSec), parent = LbaOf(i, "EMPTYDIR");
             FillEmptyDir(i, zt::MakeRecord("D", first, kSec, true) + zt::MakeRecord("D", 0, 0, false));
             zt::AppendSectors(i, zt::MakeDirSector(first, parent));
         },
         "", ""},
        {"file name starting with a zero byte", [](std::string& i) { i[Rec(i, "F2048.BIN") + 33] = 0; }, "", ""},
        // Raw framing: only sector 0's sync and sector 16's mode byte are read.
        {"raw: sector 0 sync broken (taken for a 2048-byte image)", nullptr, kBase, "不是 CD001", {1, 2},
         [](std::string& s, int, const std::string&) { s[5] = 0; }},
        {"raw: sector 16 says Mode 2 in a Mode 1 image", nullptr, kBase, "不是 CD001", {1},
         [](std::string& s, int, const std::string&) { s[16 * 2352 + 15] = 2; }},
        {"raw: sector 16 says Mode 1 in a Mode 2 image", nullptr, kBase, "不是 CD001", {2},
         [](std::string& s, int, const std::string&) { s[16 * 2352 + 15] = 1; }},
        {"raw: sector 16 mode byte 0", nullptr, kRaw, "未知的 2352 Mode", {1, 2},
         [](std::string& s, int, const std::string&) { s[16 * 2352 + 15] = 0; }},
        {"raw: sync broken in sector 16 only", nullptr, "", "", {1, 2},
         [](std::string& s, int, const std::string&) { s[16 * 2352 + 3] = 0; }},
        {"raw: root folder sector with a bad sync and mode byte", nullptr, "", "", {1, 2},
         [](std::string& s, int, const std::string& img) {
             const size_t at = RootLba(img) * 2352;
             s[at + 1] = 0;
             s[at + 15] = 9;
         }},
        {"raw: a partial sector at the end", nullptr, "", "", {1, 2},
         [](std::string& s, int, const std::string&) { s += std::string(1000, '\x5A'); }},
    };
}

std::string ToLayout(const fs::path& dir, const std::string& img, int mode) {
    if (mode == 0) return img;
    zt::WriteBytes(dir / "in.iso", img);
    zt::MakeRawCopy(dir / "in.iso", dir / "in.bin", mode);
    return zt::ReadBytes(dir / "in.bin");
}

// Lists every folder and reads every file of an open image; returns the first failure.
std::optional<std::string> ReadAll(CUmdTool& tool, const std::string& dir) {
    ListHandle* h = tool.OpenList(dir);
    if (!h) return tool.GetErrorText();
    std::vector<ListEntry> entries;
    ListEntry e;
    while (tool.NextEntry(h, e)) entries.push_back(e);
    const bool listError = h->m_bError;
    tool.CloseList(h);
    if (listError) return tool.GetImageError();
    for (const ListEntry& entry : entries)
        if (entry.m_bDir)
            if (auto err = ReadAll(tool, dir + "/" + entry.m_szName)) return err;
    // Each file through the record it is listed with: a folder and a file may share a name,
    // which a lookup by name refuses to choose between.
    DirEnt dirEnt;
    if (!tool.FindDir(dir, dirEnt)) return tool.GetErrorText();
    std::optional<std::string> err;
    (void)tool.WalkTree(dir, dirEnt, [&](const TreeEntry& t) {
        CZOLT_memFile out;
        if (t.entry.m_bDir || tool.Image()->ReadFile(t.ent, out, t.ent.Size(), 0)) return WalkStep::kContinue;
        err = t.Path() + ": " + tool.GetImageError();
        return WalkStep::kStop;
    });
    return err;
}

// The core's message after its two head lines.
std::string CoreMessage(const std::string& err) {
    const size_t a = err.find("\r\nline: ");
    const size_t b = a == std::string::npos ? a : err.find("\r\n", a + 2);
    return b == std::string::npos ? "<no head> " + err : err.substr(b + 2);
}

void CheckRow(const Row& r, const fs::path& dir, const std::string& good) {
    std::string img = good;
    if (r.patch) r.patch(img);
    for (int mode : r.modes) {
        SCOPED_TRACE(std::string(r.what) + ", layout " + std::to_string(mode));
        std::string stored = ToLayout(dir, img, mode);
        if (r.stored) r.stored(stored, mode, img);
        const fs::path image = dir / ("row" + std::to_string(mode) + ".img");
        zt::WriteBytes(image, stored);
        {
            CUmdTool tool;
            const bool opened = tool.Open(image, true, 2);
            if (r.module.empty()) {
                ASSERT_TRUE(opened) << tool.GetErrorText();
                const auto err = ReadAll(tool, "");
                if (r.unreadable.empty()) {
                    EXPECT_FALSE(err) << *err;
                } else {
                    const size_t slash = r.unreadable.rfind('/');
                    DirEnt ent;
                    ASSERT_TRUE(tool.FindEntry(r.unreadable.substr(0, slash), r.unreadable.substr(slash + 1), ent));
                    CZOLT_memFile out;
                    EXPECT_FALSE(tool.Image()->ReadFile(ent, out, ent.Size(), 0));
                    if (r.unreadableMsg == kOutside) {
                        const size_t nHeld = stored.size() / (mode == 0 ? kSec : 2352);
                        const std::string msg = CoreMessage(tool.GetImageError());
                        EXPECT_EQ(msg.rfind("文件的数据在ISO文件之外(从扇区 ", 0), 0u) << msg;
                        EXPECT_NE(msg.find(",ISO文件只有 " + std::to_string(nHeld) + " 个扇区),无法读出"),
                                  std::string::npos)
                            << msg;
                    } else {
                        EXPECT_EQ(CoreMessage(tool.GetImageError()), r.unreadableMsg);
                    }
                }
            } else {
                EXPECT_FALSE(opened);
                EXPECT_FALSE(tool.IsImageOpen());
                EXPECT_EQ(ToolMessage(tool.GetErrorText(), image, r.module), r.msg);
            }
        }
        EXPECT_TRUE(zt::ReadBytes(image) == stored) << "image changed";
    }
}

TEST(ImageHostile, EachRowIsRefusedWithItsMessageOrOpensAndReads) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    for (const Row& r : Rows(good)) CheckRow(r, dir.path(), good);
}

// 100,000 empty files in one folder (2703 directory sectors): the image opens, the listing
// returns every entry in order, the last name is found and the image is left as it was.
TEST(ImageHostile, FolderOfOneHundredThousandEntries) {
    constexpr int kCount = 100000;
    zt::TempDir dir;
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const uint32_t first = uint32_t(img.size() / kSec);
    std::string sectors = zt::MakeDirSector(first, uint32_t(RootLba(img)));
    size_t used = 96;
    for (int k = 0; k < kCount; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "N%06d.BIN", k);  // 11 bytes: 58-byte records
        const std::string rec = zt::MakeRecord(name, 0, 0, false);
        if (used + rec.size() > kSec) {
            sectors += std::string(kSec, '\0');
            used = 0;
        }
        sectors.replace(sectors.size() - kSec + used, rec.size(), rec);
        used += rec.size();
    }
    const uint32_t nSectors = uint32_t(sectors.size() / kSec);
    ASSERT_EQ(sectors.size() % kSec, 0u);
    zt::AppendSectors(img, sectors);
    // The big folder replaces EMPTYDIR's record (same name length, so the same record size).
    const size_t rec = Rec(img, "EMPTYDIR");
    zt::SetRecordLba(img, rec, first);
    zt::SetRecordSize(img, rec, nSectors * uint32_t(kSec));
    img.replace(first * kSec + 2, 8, img.substr(rec + 2, 8));  // its "." record names it too
    img.replace(first * kSec + 10, 8, img.substr(rec + 10, 8));
    for (int mode : {0, 2}) {
        SCOPED_TRACE("layout " + std::to_string(mode));
        const std::string stored = ToLayout(dir.path(), img, mode);
        const fs::path image = dir / "big.img";
        zt::WriteBytes(image, stored);
        {
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
            ListHandle* h = tool.OpenList("/EMPTYDIR");
            ASSERT_NE(h, nullptr);
            ListEntry e;
            int n = 0;
            bool inOrder = true;
            while (tool.NextEntry(h, e)) {
                char want[16];
                std::snprintf(want, sizeof want, "N%06d.BIN", n++);
                inOrder = inOrder && std::string(e.m_szName) == want;
            }
            EXPECT_FALSE(h->m_bError) << tool.GetImageError();
            tool.CloseList(h);
            EXPECT_EQ(n, kCount);
            EXPECT_TRUE(inOrder);
            DirEnt last;
            EXPECT_TRUE(tool.FindEntry("/EMPTYDIR", "N099999.BIN", last)) << tool.GetErrorText();
            EXPECT_FALSE(tool.FindEntry("/EMPTYDIR", "N100000.BIN", last));
        }
        EXPECT_TRUE(zt::ReadBytes(image) == stored) << "image changed";
    }
}

// An empty file whose extent is garbage still takes new content: the data goes to free
// sectors (never the system area, a directory or another file), as an outside reader confirms.
TEST(ImageHostile, EmptyFileWithAGarbageExtentTakesNewContent) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const std::string content = zt::RandomBytes(3000, 77);
    zt::WriteBytes(dir / "NEWDATA.BIN", content);
    const std::map<std::string, uint32_t> crcs = zt::FileCrcs(zt::MakeSampleIso(dir.path()));
    for (uint32_t lba : {Total(good) + 1000, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u, 16u, uint32_t(RootLba(good)), LbaOf(good, "EBOOT.BIN")}) {
        SCOPED_TRACE("extent " + std::to_string(lba));
        std::string img = good;
        zt::SetRecordLba(img, Rec(img, "EMPTY.BIN"), lba);
        const fs::path image = dir / "garbage.iso";
        zt::WriteBytes(image, img);
        {
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
            ASSERT_TRUE(tool.ReplaceFile("/PSP_GAME/USRDIR", "EMPTY.BIN", dir / "NEWDATA.BIN")) << tool.GetErrorText();
        }
        const auto after = zt::FileCrcs(image);
        for (const auto& [path, crc] : crcs) {
            if (path == "/PSP_GAME/USRDIR/EMPTY.BIN") continue;
            EXPECT_EQ(after.at(path), crc) << path;
        }
        EXPECT_EQ(zt::IndependentRead(image, "/PSP_GAME/USRDIR/EMPTY.BIN"), content);
        for (const zt::IsoItem& item : zt::IndependentList(image)) {
            if (item.path != "/PSP_GAME/USRDIR/EMPTY.BIN") continue;
            EXPECT_GT(item.lba, RootLba(good));
            EXPECT_LT(item.lba, zt::GetLe32(zt::ReadBytes(image), kPvd + 80));
        }
    }
}

// Folders whose names differ only in case (genisoimage -allow-lowercase makes them): each path
// leads to its own folder, so a walk lists each once and with its own entries.
TEST(ImageHostile, FoldersDifferingOnlyInCaseKeepTheirOwnPaths) {
    zt::TempDir dir;
    zt::WriteTree(dir / "tree", {{"D", "", true}, {"d", "", true}, {"D/UPPER.BIN", "U", false}, {"d/lower.bin", "l", false}});
    const fs::path image = dir / "case.iso";
    zt::MakeIso(dir / "tree", image, "-allow-lowercase");
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
    for (const auto& [path, only] : {std::pair<std::string, std::string>{"/D", "UPPER.BIN"}, {"/d", "lower.bin"}}) {
        ListHandle* h = tool.OpenList(path);
        ASSERT_NE(h, nullptr) << path;
        std::vector<std::string> names;
        ListEntry e;
        while (tool.NextEntry(h, e)) names.push_back(e.m_szName);
        tool.CloseList(h);
        EXPECT_EQ(names, std::vector<std::string>{only}) << path;
    }
}

}  // namespace
