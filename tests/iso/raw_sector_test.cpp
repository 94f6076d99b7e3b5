// Reading and writing sectors through the sector layer, in every stored format: what lands in
// the file (checked independently), refusals, bulk transfers and the sector cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iso/ZOLT_ISO_Raw.h"
#include "support/FaultyFile.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;

int DataOffset(int mode) { return mode == 0 ? 0 : mode == 1 ? 16 : 24; }
int SectorSize(int mode) { return mode == 0 ? 2048 : 2352; }

// An image of `sectors` pseudo-random user sectors in the given format; for raw formats every
// sector is properly framed (sector 16 carries the mode byte the layer looks for).
fs::path MakeImage(const zt::TempDir& dir, int mode, int sectors, const std::string& name = "img") {
    const fs::path bare = dir / (name + ".iso");
    zt::WriteBytes(bare, zt::RandomBytes(size_t(sectors) * 2048, 99));
    if (mode == 0) return bare;
    const fs::path out = dir / (name + ".bin");
    zt::MakeRawCopy(bare, out, mode);
    return out;
}

std::string UserSector(const fs::path& image, int mode, int64_t lba) {
    return zt::ReadBytes(image).substr(size_t(lba * SectorSize(mode) + DataOffset(mode)), 2048);
}

class RawSector : public ::testing::TestWithParam<int> {
protected:
    int mode() const { return GetParam(); }
    zt::TempDir dir;
    CZOLT_ISO_Raw raw;
    std::string data = zt::RandomBytes(2048, 1234);
};

INSTANTIATE_TEST_SUITE_P(Modes, RawSector, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

TEST_P(RawSector, ReadsUserDataAndWholeStoredSectors) {
    const fs::path img = MakeImage(dir, mode(), 40);
    ASSERT_TRUE(raw.OpenRaw(img, false)) << raw.m_strLastError;
    const std::string file = zt::ReadBytes(img);
    for (int32_t lba : {0, 16, 39}) {
        std::string user(2048, '\0'), stored(2352, '\0');
        ASSERT_TRUE(raw.ReadSector(lba, user.data()));
        EXPECT_EQ(user, UserSector(img, mode(), lba));
        ASSERT_TRUE(raw.ReadRawSector(lba, stored.data()));
        EXPECT_EQ(stored.substr(0, size_t(SectorSize(mode()))), file.substr(size_t(lba) * size_t(SectorSize(mode())), size_t(SectorSize(mode()))));
    }
    std::string buf(2352, '\0');
    EXPECT_FALSE(raw.ReadSector(40, buf.data()));  // past the end
    EXPECT_FALSE(raw.ReadSector(0, nullptr));
    EXPECT_FALSE(raw.ReadRawSector(0, nullptr));
}

TEST_P(RawSector, NegativeLbaFailsWithoutTouchingTheFile) {
    ASSERT_TRUE(raw.OpenRaw(MakeImage(dir, mode(), 20), true));
    zt::FaultyFile probe(raw.m_File);
    raw.m_pIo = &probe;
    std::string buf(2352, '\0');
    EXPECT_FALSE(raw.ReadSector(-1, buf.data()));
    EXPECT_FALSE(raw.ReadRawSector(-5, buf.data()));
    EXPECT_FALSE(raw.WriteSector(data.data(), -1));
    EXPECT_FALSE(raw.WriteRawSector(-1, buf.data()));
    EXPECT_FALSE(raw.ReadSectors(-1, 2, buf.data()));
    EXPECT_FALSE(raw.WriteSectors(data.data(), -1, 1));
    EXPECT_EQ(raw.PeekSector(-1), nullptr);
    EXPECT_EQ(probe.seeks + probe.reads + probe.writes, 0);
}

// Written sectors read back, and raw ones are framed correctly for their address, as an
// independent checker sees them; the neighbours stay as they were.
TEST_P(RawSector, WrittenSectorsAreFramedAndReadBack) {
    const fs::path img = MakeImage(dir, mode(), 40);
    const std::string before = zt::ReadBytes(img);
    ASSERT_TRUE(raw.OpenRaw(img, true));
    for (int32_t lba : {0, 17, 39, 45}) ASSERT_TRUE(raw.WriteSector(data.data(), lba)) << lba;
    raw.m_File.Close();
    const std::string after = zt::ReadBytes(img);
    const size_t ss = size_t(SectorSize(mode()));
    EXPECT_EQ(after.size(), 46 * ss);
    for (int32_t lba : {0, 17, 39, 45}) EXPECT_EQ(UserSector(img, mode(), lba), data) << lba;
    EXPECT_EQ(after.substr(ss, 16 * ss), before.substr(ss, 16 * ss));
    if (mode() != 0) {
        // 40..44 were never written: a hole of zeros, which is no framed sector.
        EXPECT_EQ(zt::CheckRawImage(img, mode()), (std::vector<int64_t>{40, 41, 42, 43, 44}));
        const auto* s0 = reinterpret_cast<const uint8_t*>(after.data());
        EXPECT_EQ(std::string(after, 12, 4), std::string("\x00\x02\x00", 3) + char(mode()));
        EXPECT_TRUE(zt::CheckRawSector(s0, 0, mode()));
        if (mode() == 2) {
            for (int32_t lba : {0, 17, 39, 45}) EXPECT_EQ(after.substr(lba * ss + 16, 8), std::string(8, '\0')) << lba;
        }
        std::string flipped = after.substr(17 * ss, ss);
        std::string why;
        for (size_t at : {size_t(100), size_t(2070), size_t(2300)}) {
            std::string bad = flipped;
            bad[at] ^= 1;
            EXPECT_FALSE(zt::CheckRawSector(reinterpret_cast<const uint8_t*>(bad.data()), 17, mode(), &why)) << at;
        }
    } else {
        EXPECT_EQ(after.substr(0, 2048), data);
    }
}

class RawFramed : public ::testing::Test {
protected:
    zt::TempDir dir;
    CZOLT_ISO_Raw raw;
    std::string data = zt::RandomBytes(2048, 1234);
};

// The last address with a two-digit minute: 99:59:74.
TEST_F(RawFramed, HighestTwoDigitMinuteAddress) {
    for (int mode : {1, 2}) {
        const fs::path img = MakeImage(dir, mode, 20, "m" + std::to_string(mode));
        ASSERT_TRUE(raw.OpenRaw(img, true));
        ASSERT_TRUE(raw.WriteSector(data.data(), 449849));
        std::string stored(2352, '\0');
        ASSERT_TRUE(raw.ReadRawSector(449849, stored.data()));
        EXPECT_EQ(stored.substr(12, 4), std::string("\x99\x59\x74", 3) + char(mode));
        EXPECT_TRUE(zt::CheckRawSector(reinterpret_cast<const uint8_t*>(stored.data()), 449849, mode));
        std::string user(2048, '\0');
        ASSERT_TRUE(raw.ReadSector(449849, user.data()));
        EXPECT_EQ(user, data);
    }
}

// A Mode 2 sector written through WriteSector keeps the subheader it had (less a Form 2 mark:
// it is written as Form 1); a sector past the old end continues the one in front of it, without
// its end-of-record and end-of-file marks; in front of a hole, the volume descriptor's is taken.
TEST_F(RawFramed, WriteSectorKeepsTheMode2Subheader) {
    // File number, channel, submode, coding, twice.
    const auto sub8 = [](char file, char channel, char submode) {
        const std::string half{file, channel, submode, '\0'};
        return half + half;
    };
    const fs::path bare = MakeImage(dir, 0, 20), img = dir / "img.bin";
    zt::MakeRawCopy(bare, img, 2, [&](size_t lba) {
        return lba == 16 ? sub8(0, 0, 0x09)
               : lba == 17 ? sub8(1, 2, 0x08)
               : lba == 18 ? sub8(1, 2, 0x28)
               : lba == 19 ? sub8(3, 4, char(0x89))
                           : sub8(5, 5, 0x08);
    });
    ASSERT_TRUE(raw.OpenRaw(img, true));
    for (int32_t lba : {17, 18, 19, 20, 21, 30}) ASSERT_TRUE(raw.WriteSector(data.data(), lba)) << lba;
    raw.m_File.Close();
    const std::string after = zt::ReadBytes(img);
    const auto sub = [&](size_t lba) { return after.substr(lba * 2352 + 16, 8); };
    EXPECT_EQ(sub(17), sub8(1, 2, 0x08));
    EXPECT_EQ(sub(18), sub8(1, 2, 0x08));
    EXPECT_EQ(sub(19), sub8(3, 4, char(0x89)));
    EXPECT_EQ(sub(20), sub8(3, 4, 0x08));
    EXPECT_EQ(sub(21), sub8(3, 4, 0x08));
    EXPECT_EQ(sub(30), sub8(0, 0, 0x08));  // behind a hole
    std::vector<int64_t> hole;
    for (int64_t lba = 22; lba < 30; ++lba) hole.push_back(lba);
    EXPECT_EQ(zt::CheckRawImage(img, 2), hole);
}

TEST_P(RawSector, WritesRefusedOnClosedOrReadOnlyImages) {
    const fs::path img = MakeImage(dir, mode(), 20);
    const std::string before = zt::ReadBytes(img);
    std::string buf(2352, '\0');
    EXPECT_FALSE(raw.WriteSector(data.data(), 0));  // never opened
    EXPECT_FALSE(raw.WriteSectors(data.data(), 0, 1));
    ASSERT_TRUE(raw.OpenRaw(img, false));
    EXPECT_FALSE(raw.WriteSector(data.data(), 3));
    EXPECT_FALSE(raw.WriteSectors(data.data(), 3, 1));
    EXPECT_FALSE(raw.WriteSector(nullptr, 3));
    EXPECT_FALSE(raw.WriteRawSector(3, nullptr));
    raw.m_File.Close();
    EXPECT_FALSE(raw.WriteRawSector(3, buf.data()));
    EXPECT_EQ(zt::ReadBytes(img), before);
}

// A file that gives out part-way through a sector: the write reports failure.
TEST_P(RawSector, InterruptedWriteReportsFailure) {
    ASSERT_TRUE(raw.OpenRaw(MakeImage(dir, mode(), 20), true));
    zt::FaultyFile faulty(raw.m_File);
    raw.m_pIo = &faulty;
    faulty.writeBudget = 100;
    EXPECT_FALSE(raw.WriteSector(data.data(), 5));
    faulty.writeBudget = 3000;
    const std::string many = zt::RandomBytes(4 * 2048, 8);
    EXPECT_FALSE(raw.WriteSectors(many.data(), 5, 4));
    faulty.writeBudget = -1;
    faulty.failSeek = true;
    EXPECT_FALSE(raw.WriteSector(data.data(), 5));
    std::string buf(2048, '\0');
    EXPECT_FALSE(raw.ReadSector(5, buf.data()));
}

// Bulk transfers: the same bytes as sector-by-sector calls, across the 1 MiB transfer limit.
TEST_P(RawSector, BulkWriteGivesTheSameFileAsSingleWrites) {
    const fs::path a = MakeImage(dir, mode(), 1200, "a");
    const fs::path b = MakeImage(dir, mode(), 1200, "b");
    const uint32_t count = 1100;
    const std::string payload = zt::RandomBytes(size_t(count) * 2048, 5);
    {
        CZOLT_ISO_Raw bulk;
        ASSERT_TRUE(bulk.OpenRaw(a, true));
        ASSERT_TRUE(bulk.WriteSectors(payload.data(), 150, count));  // runs past the old end
        ASSERT_TRUE(bulk.WriteSectors(payload.data(), 3, 0));        // nothing to do
    }
    ASSERT_TRUE(raw.OpenRaw(b, true));
    for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(raw.WriteSector(payload.data() + size_t(i) * 2048, int32_t(150 + i)));
    raw.m_File.Close();
    EXPECT_EQ(zt::ReadBytes(a), zt::ReadBytes(b));
    if (mode() != 0) {
        EXPECT_TRUE(zt::CheckRawImage(a, mode()).empty());
    }
}

TEST_P(RawSector, BulkReadGivesTheSameBytesAsSingleReads) {
    const fs::path img = MakeImage(dir, mode(), 1200);
    ASSERT_TRUE(raw.OpenRaw(img, false));
    std::string bulk(1150 * 2048, '\0'), single(1150 * 2048, '\0');
    ASSERT_TRUE(raw.ReadSectors(20, 1150, bulk.data()));
    for (int i = 0; i < 1150; ++i) ASSERT_TRUE(raw.ReadSector(20 + i, single.data() + size_t(i) * 2048));
    EXPECT_EQ(bulk, single);
    EXPECT_FALSE(raw.ReadSectors(1100, 101, bulk.data()));  // one sector past the end
    EXPECT_TRUE(raw.ReadSectors(1100, 100, bulk.data()));
    EXPECT_FALSE(raw.ReadSectors(0, 1, nullptr));
}

// The cache behind PeekSector never shows stale data: every write path refreshes it, a failed
// write drops it, opening another image empties it.
TEST_P(RawSector, PeekSeesEveryWrite) {
    const fs::path img = MakeImage(dir, mode(), 40);
    ASSERT_TRUE(raw.OpenRaw(img, true));
    auto peek = [&](int32_t lba) {
        const uint8_t* p = raw.PeekSector(lba);
        return p ? std::string(reinterpret_cast<const char*>(p), 2048) : std::string("<null>");
    };
    EXPECT_EQ(peek(20), UserSector(img, mode(), 20));
    EXPECT_EQ(peek(21), UserSector(img, mode(), 21));

    ASSERT_TRUE(raw.WriteSector(data.data(), 20));
    EXPECT_EQ(peek(20), data);

    const std::string two = zt::RandomBytes(2 * 2048, 6);
    ASSERT_TRUE(raw.WriteSectors(two.data(), 20, 2));
    EXPECT_EQ(peek(20), two.substr(0, 2048));
    EXPECT_EQ(peek(21), two.substr(2048));

    std::string stored(2352, '\0');
    std::memcpy(stored.data() + DataOffset(mode()), data.data(), 2048);
    ASSERT_TRUE(raw.WriteRawSector(21, stored.data()));
    EXPECT_EQ(peek(21), data);

    zt::FaultyFile faulty(raw.m_File);
    raw.m_pIo = &faulty;
    faulty.writeBudget = 1000;  // the sector on disk ends up half old, half new
    const std::string other = zt::RandomBytes(2048, 7);
    EXPECT_FALSE(raw.WriteSector(other.data(), 20));
    raw.m_pIo = &raw.m_File;
    raw.m_File.Close();
    const std::string before = two.substr(0, 2048);
    EXPECT_NE(UserSector(img, mode(), 20), before) << "the torn sector could not be rolled back at once";
    // The next open rolls the torn write back; neither the cache nor the disk keeps its bytes.
    ASSERT_TRUE(raw.OpenRaw(img, true));
    EXPECT_EQ(UserSector(img, mode(), 20), before);
    EXPECT_EQ(peek(20), before);
    EXPECT_EQ(peek(40), "<null>");

    const fs::path second = MakeImage(dir, mode(), 40, "second");
    std::string bytes = zt::ReadBytes(second);
    bytes[size_t(21 * SectorSize(mode()) + DataOffset(mode()))] ^= 0x7F;  // differs from the first image
    zt::WriteBytes(second, bytes);
    ASSERT_TRUE(raw.OpenRaw(second, false));
    EXPECT_EQ(peek(21), UserSector(second, mode(), 21));
}

// The failed write above left the cached copy behind; it must be gone even without reopening.
TEST_P(RawSector, FailedWriteDropsTheCachedCopy) {
    const fs::path img = MakeImage(dir, mode(), 40);
    ASSERT_TRUE(raw.OpenRaw(img, true));
    ASSERT_NE(raw.PeekSector(20), nullptr);
    zt::FaultyFile faulty(raw.m_File);
    raw.m_pIo = &faulty;
    faulty.writeBudget = 1000;
    EXPECT_FALSE(raw.WriteSector(data.data(), 20));
    raw.m_pIo = &raw.m_File;
    std::string direct(2048, '\0');
    ASSERT_TRUE(raw.ReadSector(20, direct.data()));
    const uint8_t* p = raw.PeekSector(20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2048), direct);
}

// A miss reads the rest of a folder with its sector: every sector of such a run, and of runs
// that overlap, follows the writes into it, and a run reaching past the file's end still gives
// the sectors that are there.
TEST_P(RawSector, ReadAheadRunsFollowEveryWrite) {
    const fs::path img = MakeImage(dir, mode(), 40);
    ASSERT_TRUE(raw.OpenRaw(img, true));
    auto peek = [&](int32_t lba, uint32_t nAhead = 1) {
        const uint8_t* p = raw.PeekSector(lba, nAhead);
        return p ? std::string(reinterpret_cast<const char*>(p), 2048) : std::string("<null>");
    };
    auto direct = [&](int32_t lba) {
        std::string out(2048, '\0');
        EXPECT_TRUE(raw.ReadSector(lba, out.data()));
        return out;
    };
    ASSERT_EQ(peek(30), UserSector(img, mode(), 30));
    ASSERT_EQ(peek(20, 12), UserSector(img, mode(), 20));  // 20..31, overlapping the run at 30
    for (int32_t lba : {21, 27, 31}) EXPECT_EQ(peek(lba), UserSector(img, mode(), lba)) << lba;

    const std::string three = zt::RandomBytes(3 * 2048, 8);
    ASSERT_TRUE(raw.WriteSectors(three.data(), 29, 3));  // across both runs and past the first
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(peek(29 + i), three.substr(size_t(i) * 2048, 2048)) << i;
    ASSERT_TRUE(raw.WriteSector(data.data(), 30));
    EXPECT_EQ(peek(30), data);

    zt::FaultyFile faulty(raw.m_File);
    raw.m_pIo = &faulty;
    faulty.writeBudget = 1000;
    EXPECT_FALSE(raw.WriteSector(zt::RandomBytes(2048, 9).data(), 24));
    raw.m_pIo = &raw.m_File;
    for (int32_t lba : {23, 24, 25}) EXPECT_EQ(peek(lba), direct(lba)) << lba;

    EXPECT_EQ(peek(37, 32), UserSector(img, mode(), 37));
    EXPECT_EQ(peek(39, 32), UserSector(img, mode(), 39));
    EXPECT_EQ(peek(40, 32), "<null>");
}

TEST_P(RawSector, PeekStaysExactBeyondTheCacheSize) {
    const fs::path img = MakeImage(dir, mode(), 4200);
    ASSERT_TRUE(raw.OpenRaw(img, true));
    for (int32_t lba = 0; lba < 4200; ++lba) ASSERT_NE(raw.PeekSector(lba), nullptr);
    ASSERT_TRUE(raw.WriteSector(data.data(), 5));
    ASSERT_TRUE(raw.WriteSector(data.data(), 4199));
    for (int32_t lba : {0, 5, 4100, 4199}) {
        std::string direct(2048, '\0');
        ASSERT_TRUE(raw.ReadSector(lba, direct.data()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.PeekSector(lba)), 2048), direct) << lba;
    }
}

}  // namespace
