// Where everything of an image lies: the extents of files and folders, the area in front of the
// root and the free runs, checked against the directory records isoinfo lists and the volume
// descriptor read from the file, before and after writes that move, add and grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "support/SectorOwners.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_ImageLayout.h"

namespace {

namespace fs = std::filesystem;

// Member order matters: plain and raw are built inside dir by their initializers, so dir must be
// declared first.
struct Samples {
    zt::TempDir dir;
    fs::path plain = zt::MakeSampleIso(dir.path(), 0);
    fs::path raw = zt::MakeSampleIso(dir.path(), 2);
};
// Built on first use and then kept for the whole run, so a test that writes must work on a copy,
// as FollowsWritesThatMoveAddAndGrow does.
Samples& Shared() {
    static Samples s;
    return s;
}

const char* KindName(ExtentKind k) {
    switch (k) {
    case ExtentKind::kSystem: return "system";
    case ExtentKind::kFolder: return "folder";
    case ExtentKind::kFile: return "file";
    case ExtentKind::kFree: return "free";
    }
    return "?";
}

// One line per extent, such as "100+5 file /A.BIN" for five sectors from 100, so a failed
// comparison prints both layouts readably.
std::string Describe(const std::vector<ImageExtent>& v) {
    std::string s;
    for (const ImageExtent& e : v)
        s += std::to_string(e.nLba) + "+" + std::to_string(e.nCount) + " " + KindName(e.kind) + " " + e.strPath + "\n";
    return s;
}

// The layout as read without the program: each run of sectors with one owner is an extent.
ImageLayout Independent(const fs::path& image) {
    zt::TempDir view;
    const std::vector<zt::SectorOwner> owners = zt::IndependentOwners(zt::PlainView(image, view.path()));
    // Indexed by the numeric owner kind, so the order here has to follow that numbering: 0 free, 1
    // system, 2 folder, 3 file.
    static constexpr ExtentKind kKinds[] = {ExtentKind::kFree, ExtentKind::kSystem, ExtentKind::kFolder,
                                            ExtentKind::kFile};
    ImageLayout want;
    want.nTotal = uint32_t(owners.size());
    for (uint32_t s = 0; s < owners.size(); ++s) {
        // A sector with the same owner as the one before lengthens the current extent; any other
        // starts a new one. Owners A A B give extents 0+2 and 2+1. The test for s > 0 keeps the
        // first sector from looking in front of the vector.
        if (s > 0 && owners[s] == owners[s - 1]) {
            ++want.extents.back().nCount;
            continue;
        }
        want.extents.push_back({s, 1, kKinds[owners[s].kind], owners[s].path});
    }
    return want;
}

// EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; after a failed
// read the caller goes on with whatever got holds.
ImageLayout Read(CUmdTool& tool) {
    ImageLayout got;
    std::string why;
    EXPECT_TRUE(ZOLT_ReadImageLayout(tool, got, why)) << why;
    return got;
}

void ExpectSame(const ImageLayout& got, const ImageLayout& want, const std::string& what) {
    EXPECT_EQ(got.nTotal, want.nTotal) << what;
    EXPECT_EQ(Describe(got.extents), Describe(want.extents)) << what;
}

TEST(ImageLayout, MatchesTheRecordsIsoinfoListsInBothSectorFormats) {
    for (const fs::path& image : {Shared().plain, Shared().raw}) {
        SCOPED_TRACE(image.filename().string());
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, false, 2)) << tool.GetErrorText();
        tool.SetError("kept");
        const ImageLayout got = Read(tool);
        EXPECT_EQ(tool.GetErrorText(), "kept") << "a walk that succeeds leaves the tool's text alone";
        ExpectSame(got, Independent(image), "as made by genisoimage");
        // The sample has at least one free run (genisoimage pads the image) and no sector
        // outside the extents: they tile the volume.
        uint32_t next = 0, nFree = 0;
        for (const ImageExtent& e : got.extents) {
            // Both a gap and an overlap show up here, since each extent must begin where the one
            // before it ended; the check after the loop catches extents that stop short of the
            // volume's end.
            EXPECT_EQ(e.nLba, next) << Describe(got.extents);
            next = e.nLba + e.nCount;
            if (e.kind == ExtentKind::kFree) nFree += e.nCount;
        }
        EXPECT_EQ(next, got.nTotal);
        EXPECT_EQ(nFree, tool.GetSpace().nFree);
        EXPECT_GT(nFree, 0u);
    }
}

TEST(ImageLayout, SectorLookupFindsTheExtentHoldingIt) {
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(Shared().plain, false, 2));
    const ImageLayout layout = Read(tool);
    const std::vector<zt::IsoItem> listed = zt::IsoinfoList(Shared().plain);
    const zt::IsoItem* data = zt::FindItem(listed, "/PSP_GAME/USRDIR/DATA.BIN");
    ASSERT_NE(data, nullptr);
    // The first and the last sector of the file, so an off-by-one at either edge of the extent
    // fails. The position comes from isoinfo, not from the layout under test.
    for (uint32_t lba : {data->lba, data->lba + 4}) {  // 10000 bytes: 5 sectors
        const ImageExtent* e = layout.At(lba);
        ASSERT_NE(e, nullptr) << lba;
        EXPECT_EQ(e->strPath, "/PSP_GAME/USRDIR/DATA.BIN");
        EXPECT_EQ(e->nCount, 5u);
    }
    ASSERT_NE(layout.At(0), nullptr);
    EXPECT_EQ(layout.At(0)->kind, ExtentKind::kSystem);
    ASSERT_NE(layout.At(layout.nTotal - 1), nullptr);
    EXPECT_EQ(layout.At(layout.nTotal - 1)->kind, ExtentKind::kFree) << "genisoimage pads the end";
    // Sectors count from 0, so nTotal is the first number outside the volume.
    EXPECT_EQ(layout.At(layout.nTotal), nullptr);
    EXPECT_EQ(layout.At(UINT32_MAX), nullptr);
    EXPECT_EQ(ImageLayout{}.At(0), nullptr);
}

// After each write the layout is what isoinfo then reads from the image.
TEST(ImageLayout, FollowsWritesThatMoveAddAndGrow) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    fs::copy_file(Shared().plain, image);
    zt::WriteBytes(scratch / "big.bin", zt::RandomBytes(9000, 7));
    zt::WriteBytes(scratch / "new.bin", zt::RandomBytes(3000, 8));
    // The steps build on each other: they all write to the same copy, each starting from what the
    // earlier ones left.
    const struct {
        const char* what;
        std::function<bool(CUmdTool&)> write;
        bool bRootMoves = false;
    } steps[] = {
        {"F1.BIN replaced by 9000 bytes (moves, leaves a hole)",
         [&](CUmdTool& t) { return t.ReplaceFile("", "F1.BIN", scratch / "big.bin"); }},
        {"a new file in a sub folder",
         [&](CUmdTool& t) { return t.Import(scratch / "new.bin", "/PSP_GAME/USRDIR"); }},
        {"a new folder", [&](CUmdTool& t) { return t.MakeDir("", "NEWDIR"); }},
        {"the root filled beyond its sector (it moves)",
         [&](CUmdTool& t) {
             // Only the directory records matter here, so one byte per file is enough. A record
             // takes 33 bytes plus the name, padded to an even length, so 40 of them need at least
             // 40 * 46 = 1840 of the sector's 2048 bytes, on top of the entries already there.
             for (int i = 0; i < 40; ++i) {
                 const fs::path file = scratch / ("FILLER_" + std::to_string(i) + ".DAT");
                 zt::WriteBytes(file, "x");
                 if (!t.Import(file, "")) return false;
             }
             return true;
         },
         true},
        {"grown by 40 sectors", [&](CUmdTool& t) { return t.AddSectors(40); }},
    };
    // A fresh tool for each step reads the image from disk again, so nothing held in memory
    // carries over.
    for (const auto& step : steps) {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2)) << tool.GetErrorText();
        const uint32_t nTotal = tool.GetSpace().nTotal;
        ASSERT_TRUE(step.write(tool)) << step.what << ": " << tool.GetErrorText();
        const ImageLayout got = Read(tool);
        if (step.bRootMoves) {
            // What lies in front of the first extent is no longer in front of the root.
            const ImageExtent* root = nullptr;
            for (const ImageExtent& e : got.extents)
                if (e.strPath == "/") root = &e;
            ASSERT_NE(root, nullptr);
            // A root still directly behind the first extent would be extents[1] itself, and the
            // strict comparison would fail.
            EXPECT_GT(root->nLba, got.extents[1].nLba) << Describe(got.extents);
        }
        if (std::string(step.what).rfind("grown", 0) == 0) {
            ASSERT_FALSE(got.extents.empty());
            EXPECT_EQ(got.nTotal, nTotal + 40);
            EXPECT_EQ(got.extents.back().kind, ExtentKind::kFree);
            // At least 40, not exactly: free sectors that already lay at the end join the new ones
            // in one extent.
            EXPECT_GE(got.extents.back().nCount, 40u);
        }
        // The layout was taken through the open tool; the tool is closed before the outside reader
        // looks at the file.
        tool.Close();
        ExpectSame(got, Independent(image), step.what);
    }
}

TEST(ImageLayout, WithoutAnOpenImageGivesAReason) {
    CUmdTool none;
    ImageLayout layout;
    // Stale content put in on purpose: a failed read must empty the layout, not just return false.
    layout.nTotal = 5;
    layout.extents.push_back({});
    std::string why;
    EXPECT_FALSE(ZOLT_ReadImageLayout(none, layout, why));
    EXPECT_EQ(why, "没有打开ISO");
    EXPECT_EQ(layout.nTotal, 0u);
    EXPECT_TRUE(layout.extents.empty());

    // An image object whose open failed.
    zt::TempDir scratch;
    // 40000 bytes reach past sector 16 (bytes 32768 to 34815), where ISO 9660 puts the first
    // volume descriptor, so the open meets wrong content there, not a file that is too short.
    zt::WriteBytes(scratch / "junk.iso", std::string(40000, 'x'));
    CUmdTool failed;
    ASSERT_FALSE(failed.Open(scratch / "junk.iso", false, 2));
    // The image object exists after the failed open, so a null check alone would not tell this
    // case from an open image.
    ASSERT_NE(failed.Image(), nullptr);
    why.clear();
    EXPECT_FALSE(ZOLT_ReadImageLayout(failed, layout, why));
    EXPECT_EQ(why, "没有打开ISO");
}

}  // namespace
