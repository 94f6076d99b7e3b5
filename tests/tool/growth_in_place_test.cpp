// Growth that must not move or destroy anything: a write at an offset past the end of the
// image's last file keeps the file at its first sector and grows the image behind it; growth
// of an image whose file is longer than its volume writes only the new sectors.
#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

// LAST.BIN is the image's last file and no free sector follows it (-no-pad); BIG.BIN lies in
// front of it.
struct NoPadImage {
    zt::TempDir dir;
    fs::path images[3];
    std::string last = zt::RandomBytes(5000, 1);
    NoPadImage() {
        zt::WriteTree(dir / "tree", {{"PSP_GAME", "", true},
                                     {"PSP_GAME/USRDIR", "", true},
                                     {"PSP_GAME/USRDIR/BIG.BIN", zt::RandomBytes(40000, 4)},
                                     {"PSP_GAME/USRDIR/LAST.BIN", last}});
        images[0] = dir / "nopad.iso";
        zt::MakeIso(dir / "tree", images[0], "-no-pad");
        for (int mode : {1, 2}) {
            images[mode] = dir / ("nopad_m" + std::to_string(mode) + ".bin");
            zt::MakeRawCopy(images[0], images[mode], mode);
        }
    }
};

NoPadImage& Fixture() {
    static NoPadImage f;
    return f;
}

// Also when a free run elsewhere could hold the longer file (BIG.BIN emptied first): moving it
// would lose the bytes in front of the offset, so it grows where it lies.
TEST(OffsetWrite, PastTheLastFileGrowsTheImageAndKeepsTheFileInPlace) {
    for (int nCase = 0; nCase < 6; ++nCase) {
        const int mode = nCase % 3;
        const bool bFreeRunElsewhere = nCase >= 3;
        SCOPED_TRACE("format " + std::to_string(mode) + (bFreeRunElsewhere ? ", free run in front" : ""));
        zt::TempDir scratch;
        const fs::path image = scratch / "game.img";
        fs::copy_file(Fixture().images[mode], image);
        const std::string tail = zt::RandomBytes(3000, 2);
        zt::WriteBytes(scratch / "tail.bin", tail);
        zt::WriteBytes(scratch / "empty.bin", "");
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2));
        ASSERT_EQ(tool.GetSpace().nFree, 0u) << "the fixture has no room after its last file";
        if (bFreeRunElsewhere) {
            ASSERT_TRUE(tool.ReplaceFile("/PSP_GAME/USRDIR", "BIG.BIN", scratch / "empty.bin")) << tool.GetErrorText();
            ASSERT_GE(tool.GetSpace().nLargestRun, 19u);
        }
        const uint32_t nTotal = tool.GetSpace().nTotal;
        DirEnt before, after;
        ASSERT_TRUE(tool.FindEntry("/PSP_GAME/USRDIR", "LAST.BIN", before));
        ASSERT_TRUE(tool.ImportToOffset("/PSP_GAME/USRDIR", "LAST.BIN", 5000, scratch / "tail.bin")) << tool.GetErrorText();
        ASSERT_TRUE(tool.FindEntry("/PSP_GAME/USRDIR", "LAST.BIN", after));
        EXPECT_EQ(after.Lba(), before.Lba());
        EXPECT_EQ(tool.GetSpace().nTotal, nTotal + 1) << "8000 bytes take one sector more than 5000";
        tool.Close();
        zt::TempDir view;
        const fs::path plain = zt::PlainView(image, view.path());
        EXPECT_EQ(zt::IsoinfoRead(plain, "/PSP_GAME/USRDIR/LAST.BIN"), Fixture().last + tail);
        if (mode != 0) {
            EXPECT_EQ(zt::CheckRawImage(image, mode), std::vector<int64_t>{});
        }
    }
}

// Bytes stored past the volume's last sector are no part of it, but they may be the user's:
// growth over them is refused while they hold data, and turns only as many zero sectors into
// volume sectors as it was asked for.
TEST(Growth, KeepsTheBytesOfAFileLongerThanItsVolume) {
    zt::TempDir scratch;
    const fs::path image = scratch / "game.iso";
    const std::string volume = zt::ReadBytes(Fixture().images[0]);
    const std::string data = zt::RandomBytes(20 * 2048 + 100, 3);
    zt::WriteBytes(image, volume + data);
    {
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, true, 2));
        EXPECT_FALSE(tool.AddSectors(5));
        EXPECT_NE(tool.GetErrorText().find("之后还存有 20 个扇区的数据"), std::string::npos) << tool.GetErrorText();
    }
    EXPECT_TRUE(zt::ReadBytes(image) == volume + data) << "image changed";

    const std::string zeros(20 * 2048, '\0');
    const std::string tail = zt::RandomBytes(100, 4);  // a partial sector: no sector the volume could take
    zt::WriteBytes(image, volume + zeros + tail);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, true, 2));
    const uint32_t nTotal = tool.GetSpace().nTotal;
    ASSERT_EQ(uint64_t(nTotal) * 2048, volume.size());
    ASSERT_TRUE(tool.AddSectors(5)) << tool.GetErrorText();
    EXPECT_EQ(tool.GetSpace().nTotal, nTotal + 5);
    tool.Close();
    const std::string now = zt::ReadBytes(image);
    ASSERT_EQ(now.size(), volume.size() + zeros.size() + tail.size());
    EXPECT_TRUE(now.substr(volume.size()) == zeros + tail) << "bytes past the new sectors kept";
    EXPECT_NE(zt::RunCmd("isoinfo -d -i " + zt::ShellQuote(image.string())).out.find("Volume size is: " +
                                                                                         std::to_string(nTotal + 5)),
              std::string::npos);
}

// Free sectors at the image's end (genisoimage pads 150) take the start of a file that no free
// run holds: the image grows by the rest only and keeps no free run at its end, for a new file,
// a replaced one that must move and a new folder's file alike.
TEST(Growth, StartsInTheFreeRunThatReachesTheEnd) {
    zt::TempDir scratch;
    const fs::path image = scratch / "padded.iso";
    zt::MakeIso(Fixture().dir / "tree", image);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(image, true, 2));
    const uint32_t nTotal = tool.GetSpace().nTotal;
    const uint32_t nTail = tool.Image()->m_pLbaMap->FreeAtEnd();
    ASSERT_GT(nTail, 0u);
    ASSERT_EQ(tool.GetSpace().nLargestRun, nTail) << "no free run but the padding holds more";
    zt::WriteBytes(scratch / "NEW.BIN", zt::RandomBytes(size_t(nTail + 50) * 2048, 8));
    ASSERT_TRUE(tool.Import(scratch / "NEW.BIN", "/PSP_GAME/USRDIR")) << tool.GetErrorText();
    DirEnt ent;
    ASSERT_TRUE(tool.FindEntry("/PSP_GAME/USRDIR", "NEW.BIN", ent));
    EXPECT_EQ(ent.Lba(), nTotal - nTail);
    EXPECT_EQ(tool.GetSpace().nTotal, nTotal + 50);
    EXPECT_EQ(tool.Image()->m_pLbaMap->FreeAtEnd(), 0u);
    // BIG.BIN grows past every free run: it moves to the end, which grows by what it lacks.
    zt::WriteBytes(scratch / "BIG.BIN", zt::RandomBytes(60000, 9));
    const uint32_t nBefore = tool.GetSpace().nTotal;
    ASSERT_TRUE(tool.ReplaceFile("/PSP_GAME/USRDIR", "BIG.BIN", scratch / "BIG.BIN")) << tool.GetErrorText();
    ASSERT_TRUE(tool.FindEntry("/PSP_GAME/USRDIR", "BIG.BIN", ent));
    EXPECT_EQ(uint64_t(ent.Lba()) + 30, tool.GetSpace().nTotal);
    EXPECT_LE(tool.GetSpace().nTotal, nBefore + 30);
    tool.Close();
    EXPECT_EQ(zt::IsoinfoRead(image, "/PSP_GAME/USRDIR/NEW.BIN"), zt::ReadBytes(scratch / "NEW.BIN"));
    EXPECT_EQ(zt::IsoinfoRead(image, "/PSP_GAME/USRDIR/BIG.BIN"), zt::ReadBytes(scratch / "BIG.BIN"));
}

}  // namespace
