// Raw Mode 2 images whose sectors carry a subheader (here 00 00 08 00 00 00 08 00, with the
// marks image makers put on descriptors and on a file's last sector): every operation keeps the
// subheader of each sector it rewrites; a sector that held no Mode 2 sector (never written, or
// past the old end) continues the sector in front of it without its end-of-record, end-of-file
// and Form 2 marks. Every sector is checked with the independent sector checker.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kRaw = 2352;

std::string Sub(uint8_t file, uint8_t channel, uint8_t submode) {
    const std::string half{char(file), char(channel), char(submode), '\0'};
    return half + half;
}
const std::string kData = Sub(0, 0, 0x08);

bool IsMode2Sector(const std::string& img, size_t lba) {
    static const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    return img.compare(lba * kRaw, 12, sync) == 0 && img[lba * kRaw + 15] == 2;
}
std::string SubOf(const std::string& img, size_t lba) { return img.substr(lba * kRaw + 16, 8); }
std::string WithoutMarks(std::string sub, uint8_t marks) {
    sub[2] = char(uint8_t(sub[2]) & ~marks);
    sub[6] = char(uint8_t(sub[6]) & ~marks);
    return sub;
}

// The sample image as raw Mode 2: descriptors marked 09 / 89, EBOOT.BIN as file 1 on channel 2
// with its last sector marked 89, the image's last sector 89, DATA.BIN's sectors behind its first
// marked Form 2 (their parity is still Form 1's, so the checker passes them; a file whose first
// sector is Form 2 is not written at all, form2_files_test.cpp), and the first four free
// sectors zeros.
struct MarkedImage {
    zt::TempDir dir;
    fs::path image;
    std::vector<zt::IsoItem> items;
    size_t total = 0, tail = 0;
    static constexpr size_t kHole = 4;
    MarkedImage() {
        const fs::path plain = zt::MakeSampleIso(dir.path());
        items = zt::IsoinfoList(plain);
        total = size_t(fs::file_size(plain) / 2048);
        for (const auto& it : items) tail = std::max<size_t>(tail, it.lba + (it.size + 2047) / 2048);
        const zt::IsoItem& eboot = *zt::FindItem(items, "/PSP_GAME/SYSDIR/EBOOT.BIN");
        const zt::IsoItem& data = *zt::FindItem(items, "/PSP_GAME/USRDIR/DATA.BIN");
        const size_t ebootEnd = eboot.lba + (eboot.size + 2047) / 2048;
        const size_t dataEnd = data.lba + (data.size + 2047) / 2048;
        image = dir / "marked.bin";
        zt::MakeRawCopy(plain, image, 2, [&](size_t lba) {
            if (lba == 16) return Sub(0, 0, 0x09);
            if (lba == 17 || lba + 1 == total) return Sub(0, 0, 0x89);
            if (lba >= eboot.lba && lba < ebootEnd) return Sub(1, 2, lba + 1 == ebootEnd ? 0x89 : 0x08);
            if (lba > data.lba && lba < dataEnd) return Sub(0, 0, 0x28);
            return kData;
        });
        std::string bytes = zt::ReadBytes(image);
        bytes.replace(tail * kRaw, kHole * kRaw, kHole * kRaw, '\0');
        zt::WriteBytes(image, bytes);
    }
};

MarkedImage& Fixture() {
    static MarkedImage f;
    return f;
}

struct OpCase {
    const char* what;
    std::function<bool(CUmdTool&, const fs::path& scratch)> run;
};

bool ImportBytes(CUmdTool& tool, const fs::path& scratch, const std::string& name, size_t n, const std::string& dir) {
    zt::WriteBytes(scratch / name, zt::RandomBytes(n, uint32_t(n)));
    return tool.Import(scratch / name, dir);
}

std::vector<OpCase> Cases() {
    return {
        {"replace in place", [](CUmdTool& t, const fs::path& s) {
             zt::WriteBytes(s / "EBOOT.BIN", zt::RandomBytes(5000, 9));
             return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", s / "EBOOT.BIN");
         }},
        {"replace a file with Form 2 marks in place", [](CUmdTool& t, const fs::path& s) {
             zt::WriteBytes(s / "DATA.BIN", zt::RandomBytes(10000, 9));
             return t.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", s / "DATA.BIN");
         }},
        {"replace moving into never written sectors", [](CUmdTool& t, const fs::path& s) {
             zt::WriteBytes(s / "EBOOT.BIN", zt::RandomBytes(6 * 2048, 9));
             return t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", s / "EBOOT.BIN");
         }},
        {"write at an offset", [](CUmdTool& t, const fs::path& s) {
             zt::WriteBytes(s / "patch.bin", zt::RandomBytes(300, 9));
             return t.ImportToOffset("/PSP_GAME/SYSDIR", "EBOOT.BIN", 4000, s / "patch.bin");
         }},
        {"new file", [](CUmdTool& t, const fs::path& s) { return ImportBytes(t, s, "NEW.BIN", 3 * 2048 + 1, "/"); }},
        {"grow", [](CUmdTool& t, const fs::path&) { return t.AddSectors(10); }},
        {"new file larger than the free space grows the image", [](CUmdTool& t, const fs::path& s) {
             return ImportBytes(t, s, "BIG.BIN", (Fixture().total - Fixture().tail + 5) * 2048, "/PSP_GAME");
         }},
        {"new folder that fills and grows", [](CUmdTool& t, const fs::path& s) {
             std::vector<zt::TreeItem> tree{{"MANY", "", true}};
             for (int i = 0; i < 60; ++i) tree.push_back({"MANY/FILE" + std::to_string(i) + ".DAT", "x"});
             zt::WriteTree(s / "src", tree);
             return t.Import(s / "src" / "MANY", "/EMPTYDIR");
         }},
    };
}

class Subheaders : public ::testing::TestWithParam<size_t> {};

TEST_P(Subheaders, RewrittenSectorsKeepTheirsAndNewOnesContinueTheirNeighbour) {
    const OpCase c = Cases().at(GetParam());
    zt::TempDir scratch;
    const fs::path image = scratch / "game.bin";
    fs::copy_file(Fixture().image, image);
    const std::string before = zt::ReadBytes(image);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        ASSERT_TRUE(c.run(tool, scratch.path())) << tool.GetErrorText();
    }
    const std::string after = zt::ReadBytes(image);
    const size_t nOld = before.size() / kRaw, nNow = after.size() / kRaw;
    size_t nWritten = 0;
    for (size_t lba = 0; lba < nNow; ++lba) {
        if (lba < nOld && after.compare(lba * kRaw, kRaw, before, lba * kRaw, kRaw) == 0) continue;
        ++nWritten;
        std::string why;
        EXPECT_TRUE(zt::CheckRawSector(reinterpret_cast<const uint8_t*>(after.data() + lba * kRaw), int64_t(lba), 2, &why))
            << "sector " << lba << ": " << why;
        if (lba < nOld && IsMode2Sector(before, lba)) {
            EXPECT_EQ(SubOf(after, lba), WithoutMarks(SubOf(before, lba), 0x20)) << "kept, sector " << lba;
        } else {
            EXPECT_EQ(SubOf(after, lba), WithoutMarks(SubOf(after, lba - 1), 0xA1)) << "continued, sector " << lba;
            EXPECT_NE(SubOf(after, lba), std::string(8, '\0')) << "sector " << lba;
        }
    }
    EXPECT_GT(nWritten, 0u);
    // Past the old end the image's last sector (marked as a file's end) is continued unmarked.
    for (size_t lba = nOld; lba < nNow; ++lba) EXPECT_EQ(SubOf(after, lba), kData) << lba;
    zt::TempDir view;
    EXPECT_NO_THROW(zt::IsoinfoList(zt::PlainView(image, view.path())));
}

INSTANTIATE_TEST_SUITE_P(Operations, Subheaders, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                             std::string name = Cases().at(info.param).what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
