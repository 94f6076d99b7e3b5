// A file recorded in several extents (a chain of records of one name, all but the last with
// the multi-extent flag, ECMA-119 9.1.6): listed once with its whole size at its first
// sector, exported and checked whole (extents read in order, wherever they lie), its every
// extent in use in the sector map, and every write to it refused without changing the image.
// mkpatch and diff refuse such images, naming the file.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

const std::string kContent = zt::RandomBytes(5000, 31);

// MULTI/A.BIN in two extents: its first sector where genisoimage put it, the rest (2952
// bytes) in two sectors appended at the end of the image; the two sectors in between are free.
struct MultiImage {
    zt::TempDir dir;
    fs::path image;
    uint32_t firstLba = 0, secondLba = 0;
    MultiImage() {
        zt::WriteTree(dir / "tree", {{"MULTI", "", true}, {"MULTI/A.BIN", kContent}, {"Z.BIN", "z"}});
        const fs::path plain = dir / "plain.iso";
        zt::MakeIso(dir / "tree", plain);
        std::string img = zt::ReadBytes(plain);
        const size_t rec = zt::RecordAt(img, "A.BIN");
        firstLba = zt::RecordLba(img, rec);
        const uint32_t multiLba = zt::RecordLba(img, zt::RecordAt(img, "MULTI"));
        const uint32_t rootLba = zt::GetLe32(img, zt::kPvd + 156 + 2);
        secondLba = uint32_t(img.size() / zt::kSec);
        std::string first = zt::MakeRecord("A.BIN", firstLba, 2048, false);
        first[25] = char(0x80);
        const std::string second = zt::MakeRecord("A.BIN", secondLba, uint32_t(kContent.size() - 2048), false);
        img.replace(size_t(multiLba) * zt::kSec, zt::kSec, zt::MakeDirSector(multiLba, rootLba, first + second));
        std::string tail = kContent.substr(2048);
        tail.resize(2 * zt::kSec, '\0');
        zt::AppendSectors(img, tail);
        image = dir / "multi.iso";
        zt::WriteBytes(image, img);
    }
};

MultiImage& Fixture() {
    static MultiImage f;
    return f;
}

fs::path Copy(const zt::TempDir& tmp) {
    const fs::path p = tmp / "game.iso";
    fs::copy_file(Fixture().image, p);
    return p;
}

TEST(MultiExtent, ListedOnceWithItsWholeSize) {
    zt::TempDir tmp;
    const zt::CmdResult ls = ct::RunIn(tmp.path(), "ls " + zt::ShellQuote(Fixture().image.string()) + " MULTI");
    ASSERT_EQ(ls.code, 0) << ls.err;
    const std::string line = "f\t" + std::to_string(Fixture().firstLba) + "\t5000\t";
    EXPECT_EQ(ls.out.rfind(line, 0), 0u) << ls.out;
    EXPECT_EQ(ls.out.find('\n'), ls.out.size() - 1) << "one line: " << ls.out;
    const zt::CmdResult one = ct::RunIn(tmp.path(), "ls " + zt::ShellQuote(Fixture().image.string()) + " /MULTI/A.BIN");
    EXPECT_EQ(one.out.rfind(line, 0), 0u) << one.out;
    // The window's step-by-step listing too.
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(Fixture().image, false, 2));
    ListHandle* h = tool.OpenList("/MULTI");
    ASSERT_NE(h, nullptr);
    ListEntry e{};
    ASSERT_TRUE(tool.NextEntry(h, e));
    EXPECT_EQ(e.m_nSize, 5000u);
    EXPECT_EQ(e.m_nLba, Fixture().firstLba);
    EXPECT_FALSE(tool.NextEntry(h, e)) << e.m_szName;
    EXPECT_FALSE(h->m_bError);
    tool.CloseList(h);
}

// Extents add up past 4 GiB (a second extent of 0xFFFFF800 bytes, shared with the first):
// the listing, its JSON and the window's entry give the exact sum.
TEST(MultiExtent, SizesPastFourGibibytesAreExact) {
    zt::TempDir tmp;
    std::string img = zt::ReadBytes(Fixture().image);
    const size_t multi = size_t(zt::RecordLba(img, zt::RecordAt(img, "MULTI"))) * zt::kSec;
    const size_t second = img.find("A.BIN", img.find("A.BIN", multi) + 5) - 33;
    zt::SetRecordSize(img, second, 0xFFFFF800u);
    zt::WriteBytes(tmp / "big.iso", img);
    const std::string kWhole = std::to_string(2048ull + 0xFFFFF800ull);  // 4294967296
    const zt::CmdResult ls = ct::RunIn(tmp.path(), "ls big.iso /MULTI/A.BIN");
    EXPECT_EQ(ls.out.rfind("f\t" + std::to_string(Fixture().firstLba) + "\t" + kWhole + "\t", 0), 0u) << ls.out;
    const zt::CmdResult json = ct::RunIn(tmp.path(), "ls big.iso /MULTI --json");
    EXPECT_NE(json.out.find("\"size\": " + kWhole), std::string::npos) << json.out;
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(tmp / "big.iso", false, 2)) << tool.GetErrorText();
    ListEntry e{};
    ASSERT_TRUE(tool.GetEntryInfo("/MULTI", "A.BIN", e)) << tool.GetErrorText();
    EXPECT_EQ(e.m_nSize, 2048ull + 0xFFFFF800ull);
}

TEST(MultiExtent, ExportedAndCheckedWhole) {
    zt::TempDir tmp;
    const std::string img = zt::ShellQuote(Fixture().image.string());
    ASSERT_EQ(ct::RunIn(tmp.path(), "export " + img + " /MULTI/A.BIN A.BIN").code, 0);
    EXPECT_TRUE(zt::ReadBytes(tmp / "A.BIN") == kContent);
    ASSERT_EQ(ct::RunIn(tmp.path(), "export " + img + " / all").code, 0);
    EXPECT_TRUE(zt::ReadBytes(tmp / "all/MULTI/A.BIN") == kContent);
    // 7-Zip joins the extents the same way.
    const zt::CmdResult seven = zt::RunCmd("7z e -so " + img + " MULTI/A.BIN 2>/dev/null");
    EXPECT_TRUE(seven.out == kContent) << seven.out.size();
    const zt::CmdResult check = ct::RunIn(tmp.path(), "check " + img);
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_NE(check.out.find("2 个目录, 2 个文件已检查"), std::string::npos) << check.out;
}

TEST(MultiExtent, EveryExtentIsInUse) {
    zt::TempDir tmp;
    const fs::path image = Copy(tmp);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, true, 2));
    for (const LbaBlock& b : tool.Image()->m_pLbaMap->Blocks()) {
        for (uint32_t lba : {Fixture().firstLba, Fixture().secondLba})
            if (lba >= b.nStart && lba < b.nStart + b.nCount) {
                EXPECT_TRUE(b.bUsed) << lba;
            }
        if (Fixture().firstLba + 1 >= b.nStart && Fixture().firstLba + 1 < b.nStart + b.nCount) {
            EXPECT_FALSE(b.bUsed) << "the sectors between the extents are free";
        }
    }
}

TEST(MultiExtent, WritesAreRefusedAndChangeNothing) {
    const char* const kRows[] = {
        "replace {IMG} /MULTI/A.BIN NEW.BIN",
        "replace {IMG} /MULTI/A.BIN NEW.BIN --dry-run",
        "write {IMG} /MULTI/A.BIN 0 NEW.BIN",
        "import {IMG} A.BIN /MULTI",
        "--iso={IMG} --file=A.BIN --importdir=MULTI",
    };
    for (const char* row : kRows) {
        SCOPED_TRACE(row);
        zt::TempDir tmp;
        const fs::path image = Copy(tmp);
        zt::WriteBytes(tmp / "NEW.BIN", "new");
        zt::WriteBytes(tmp / "A.BIN", "new");
        const std::string before = zt::ReadBytes(image);
        const zt::CmdResult r = ct::RunIn(tmp.path(), ct::Expand(row, "IMG", "game.iso"));
        EXPECT_NE(r.code, 0);
        EXPECT_NE((r.err + r.out).find("此文件由多个区段组成"), std::string::npos) << r.err << r.out;
        EXPECT_TRUE(zt::ReadBytes(image) == before);
    }
}

TEST(MultiExtent, MkpatchAndDiffRefuseNamingTheFile) {
    zt::TempDir tmp;
    const fs::path image = Copy(tmp);
    fs::copy_file(image, tmp / "mod.iso");
    zt::WriteBytes(tmp / "NEW.BIN", "new");
    ASSERT_EQ(ct::RunIn(tmp.path(), "import mod.iso NEW.BIN").code, 0);
    const zt::CmdResult mk = ct::RunIn(tmp.path(), "mkpatch game.iso mod.iso p.zopk");
    EXPECT_EQ(mk.code, 1);
    EXPECT_NE(mk.err.find("/MULTI/A.BIN: 此文件由多个区段组成"), std::string::npos) << mk.err;
    EXPECT_FALSE(fs::exists(tmp / "p.zopk"));
    const zt::CmdResult diff = ct::RunIn(tmp.path(), "diff game.iso mod.iso");
    EXPECT_EQ(diff.code, 2);
    EXPECT_NE(diff.err.find("此文件由多个区段组成"), std::string::npos) << diff.err;
}

}  // namespace
