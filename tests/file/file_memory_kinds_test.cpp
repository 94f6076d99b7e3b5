// Edge cases of the memory file, the buffer file and the window that the contract does not
// reach: growth by steps, 32-bit limits, shrinking, window bounds.
#include <gtest/gtest.h>

#include <string>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_TempMapFile.h"
#include "file/ZOLT_bufFile.h"
#include "file/ZOLT_memFile.h"
#include "support/Fixtures.h"

namespace {

// 2^32, the first offset that Seek refuses in these tests; k4G - 1 is the last one it takes. The
// cast comes before the shift because shifting a 32-bit int by 32 bits is undefined.
constexpr int64_t k4G = int64_t(1) << 32;

TEST(MemFile, GrowsInWholeStepsAndOverwritesWithoutGrowing) {
    // The argument is the growth step. 100 bytes need one step of 2048; the next write ends at
    // 2100, which needs two, hence 4096.
    CZOLT_memFile f(2048);
    const std::string a = zt::RandomBytes(100, 1), b = zt::RandomBytes(2000, 2);
    EXPECT_EQ(f.Write(a.data(), 100), 100u);
    EXPECT_EQ(f.GetFileSize(), 100);
    EXPECT_EQ(f.Capacity(), 2048u);
    EXPECT_EQ(f.Write(b.data(), 2000), 2000u);
    EXPECT_EQ(f.GetFileSize(), 2100);
    EXPECT_EQ(f.Capacity(), 4096u);
    ASSERT_TRUE(f.Seek(0));
    // This write ends at 10, well below the size of 2100, so neither size nor capacity moves. The
    // expected content is 10 digits, the remaining 90 bytes of a and the 2000 of b.
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    EXPECT_EQ(f.GetFileSize(), 2100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data()), 2100), "0123456789" + a.substr(10) + b);
}

TEST(MemFile, OtherGrowStepsRoundUpToTheirMultiple) {
    CZOLT_memFile f(1000);
    EXPECT_EQ(f.Write("x", 1), 1u);
    EXPECT_EQ(f.Capacity(), 1000u);
    // The step need not be a power of two. The write at 2500 ends at 2501, and the capacity goes
    // straight from 1000 to 3000, the next multiple of 1000.
    ASSERT_TRUE(f.Seek(2500));
    EXPECT_EQ(f.Write("y", 1), 1u);
    EXPECT_EQ(f.Capacity(), 3000u);
}

TEST(MemFile, ReadStopsAtTheEnd) {
    CZOLT_memFile f;
    const std::string data = zt::RandomBytes(30, 3);
    ASSERT_EQ(f.Write(data.data(), 30), 30u);
    ASSERT_TRUE(f.Seek(10));
    char buf[50];
    // Asking for 50 bytes at position 10 of 30 gives a short count of 20, and the position
    // advances by what was read, not by what was asked.
    EXPECT_EQ(f.Read(buf, 50), 20u);
    EXPECT_EQ(std::string(buf, 20), data.substr(10));
    EXPECT_EQ(f.Tell(), 30);
    EXPECT_EQ(f.Read(buf, 50), 0u);
    ASSERT_TRUE(f.Seek(0));
    // There is data at position 0 here, so a result of 0 does not by itself mean the end of the
    // file.
    EXPECT_EQ(f.Read(buf, 0), 0u);
}

// A write after seeking past the end leaves a gap; it reads back as zeros.
TEST(MemFile, GapBehindTheOldEndReadsAsZeros) {
    CZOLT_memFile f;
    ASSERT_EQ(f.Write("ab", 2), 2u);
    ASSERT_TRUE(f.Seek(5000));
    EXPECT_EQ(f.Tell(), 5000);
    ASSERT_EQ(f.Write("cd", 2), 2u);
    EXPECT_EQ(f.GetFileSize(), 5002);
    const std::string all(reinterpret_cast<const char*>(f.Data()), 5002);
    EXPECT_EQ(all, "ab" + std::string(4998, '\0') + "cd");
    // The checksum covers the whole content, the 4998 zeros of the gap included.
    EXPECT_EQ(f.GetCRC32(), ZOLT_Crc32(all.data(), all.size()));
}

TEST(MemFile, SeekAndTransfersStayWithin32Bits) {
    CZOLT_memFile f;
    // Seeking alone reserves no memory, so positions near the limit are accepted; it is Write that
    // checks the end and the rounded capacity. It refuses the whole transfer instead of storing
    // the part that would fit.
    EXPECT_FALSE(f.Seek(k4G));
    EXPECT_FALSE(f.Seek(-1));
    ASSERT_TRUE(f.Seek(k4G - 1));
    EXPECT_EQ(f.Write("ab", 2), 0u);  // would end beyond 2^32 - 1
    EXPECT_EQ(f.GetFileSize(), 0);
    ASSERT_TRUE(f.Seek(k4G - 100));
    EXPECT_EQ(f.Write("ab", 2), 0u);  // the capacity would round up past 2^32 - 1
    EXPECT_EQ(f.Capacity(), 0u);
}

TEST(MemFile, SetFileLength) {
    CZOLT_memFile f;
    ASSERT_EQ(f.Write("abcdef", 6), 6u);
    EXPECT_FALSE(f.SetFileLength(-1));
    // 2^32 - 1 is valid as a position but refused as a length. Both refused calls leave the six
    // bytes in place.
    EXPECT_FALSE(f.SetFileLength(4294967295));
    EXPECT_EQ(f.GetFileSize(), 6);
    ASSERT_TRUE(f.SetFileLength(3));
    EXPECT_EQ(f.GetFileSize(), 3);
    // Setting the length sizes the buffer exactly, without rounding up to the growth step. The
    // position, 6 after the write, is pulled back to the new end.
    EXPECT_EQ(f.Capacity(), 3u);
    EXPECT_EQ(f.Tell(), 3);
    ASSERT_TRUE(f.SetFileLength(5));
    // Growing again must give zeros, not the old "de". The explicit length of 5 keeps the zero
    // bytes in the expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data()), 5), std::string("abc\0\0", 5));
    ASSERT_TRUE(f.SetFileLength(0));
    // Length 0 releases the buffer but does not close the file, so a null Data() is no sign of a
    // closed file.
    EXPECT_EQ(f.Data(), nullptr);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.GetFileSize(), 0);
    EXPECT_EQ(f.GetCRC32(), 0u);
    EXPECT_TRUE(f.IsOpen());
}

TEST(BufFile, ReadOnlyRefusesWritesAndWritableNeverGrows) {
    std::string storage = "0123456789";
    // Both files work directly on the same ten bytes of storage, without a copy, which is why the
    // result can be checked in storage itself.
    CZOLT_bufFile ro(storage.data(), 10, false);
    EXPECT_FALSE(ro.CanWrite());
    EXPECT_EQ(ro.Write("abcdefgh", 8), 0u);
    CZOLT_bufFile rw(storage.data(), 10, true);
    ASSERT_TRUE(rw.Seek(6));
    // Only 10 - 6 = 4 of the 8 bytes fit. Unlike the memory file, this one writes the part that
    // fits and returns the short count.
    EXPECT_EQ(rw.Write("abcdefgh", 8), 4u);
    EXPECT_EQ(storage, "012345abcd");
    EXPECT_EQ(rw.Tell(), 10);
    EXPECT_EQ(rw.Write("x", 1), 0u);
}

TEST(BufFile, ShrinksOnlyAndKeepsThePosition) {
    std::string storage = "0123456789";
    CZOLT_bufFile f(storage.data(), 10, true);
    ASSERT_TRUE(f.Seek(7));
    EXPECT_FALSE(f.SetFileLength(12));
    EXPECT_FALSE(f.SetFileLength(-1));
    ASSERT_TRUE(f.SetFileLength(4));
    EXPECT_EQ(f.GetFileSize(), 4);
    // The position stays at 7, beyond the new end at 4, where the memory file would pull it back.
    // Reads there return nothing.
    EXPECT_EQ(f.Tell(), 7);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0u);
    EXPECT_EQ(f.GetCRC32(), ZOLT_Crc32("0123", 4));
}

TEST(BufFile, ClosedOrNullBufferIsNotOpen) {
    std::string storage = "0123456789";
    CZOLT_bufFile f(storage.data(), 10, true);
    EXPECT_FALSE(f.Seek(k4G));
    EXPECT_TRUE(f.Seek(k4G - 1));
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.CanWrite());
    // A closed buffer file reports 2^32 - 1 as size and position, not 0, so callers have to ask
    // IsOpen before using either.
    EXPECT_EQ(f.GetFileSize(), 4294967295);
    EXPECT_EQ(f.Tell(), 4294967295);
    EXPECT_FALSE(f.Seek(0));
    EXPECT_FALSE(f.SetFileLength(1));
    EXPECT_EQ(f.GetCRC32(), 0u);
    EXPECT_EQ(storage, "0123456789");  // borrowed: untouched
    CZOLT_bufFile none(nullptr, 10, true);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.CanWrite());
}

// The order of the members matters: source borrows the bytes of storage, which is copied from
// data, so each must be built before the next. data remains the reference to compare with.
class TempMap : public ::testing::Test {
protected:
    const std::string data = zt::RandomBytes(1000, 11);
    std::string storage = data;
    CZOLT_bufFile source{storage.data(), 1000, false};
    CZOLT_TempMapFile map;
};

TEST_F(TempMap, WindowShowsItsRangeOnly) {
    ASSERT_TRUE(map.Init(&source, 300, 100));
    EXPECT_EQ(map.GetFileSize(), 100);
    std::string buf(500, '\0');
    EXPECT_EQ(map.Read(buf.data(), 500), 100u);
    EXPECT_EQ(buf.substr(0, 100), data.substr(300, 100));
    EXPECT_EQ(map.Read(buf.data(), 500), 0u);
    // Positions count from the start of the window: 50 is byte 350 of the source, and only 50
    // bytes are left before the window ends at 400.
    ASSERT_TRUE(map.Seek(50));
    EXPECT_EQ(map.Read(buf.data(), 100), 50u);
    EXPECT_EQ(buf.substr(0, 50), data.substr(350, 50));
}

// The window moves the source itself before each read, whatever else moved it.
TEST_F(TempMap, ReadsDoNotDependOnTheSourcePosition) {
    ASSERT_TRUE(map.Init(&source, 300, 100));
    char a[10], b[10];
    ASSERT_EQ(map.Read(a, 10), 10u);
    ASSERT_TRUE(source.Seek(0));
    ASSERT_EQ(map.Read(b, 10), 10u);
    EXPECT_EQ(std::string(b, 10), data.substr(310, 10));
    // The second read covered source bytes 310 to 319. Reading through the window therefore moves
    // the position of the source, which other users of the source will notice.
    EXPECT_EQ(source.Tell(), 320);
}

TEST_F(TempMap, InitChecksTheRangeAgainstTheSource) {
    struct Case {
        int64_t offset, length;
        bool ok;
    };
    // A window may start at the very end, 1000, only if it is empty. 10 + 990 just fits, while 10
    // + 991 ends at 1001, one byte too far.
    const Case cases[] = {
        {1000, 0, true}, {1000, 1, false}, {10, 990, true}, {10, 991, false}, {500, 0, true},
        {-1, 10, false}, {0, -1, false},   {1001, 0, false}, {0, 1000, true},
    };
    // One map goes through all rows, so a refused Init right after a successful one also shows
    // that the earlier window does not stay open.
    for (const Case& c : cases) {
        EXPECT_EQ(map.Init(&source, c.offset, c.length), c.ok) << c.offset << "+" << c.length;
        EXPECT_EQ(map.IsOpen(), c.ok);
    }
    EXPECT_FALSE(map.Init(nullptr, 0, 0));
    CZOLT_bufFile closed(nullptr, 0, false);
    EXPECT_FALSE(map.Init(&closed, 0, 0));
}

TEST_F(TempMap, ZeroLengthAndClosedWindowsReadNothing) {
    char c;
    ASSERT_TRUE(map.Init(&source, 500, 0));
    EXPECT_EQ(map.Read(&c, 1), 0u);
    ASSERT_TRUE(map.Init(&source, 0, 10));
    ASSERT_TRUE(map.Seek(-5));  // accepted, but nothing lies there
    EXPECT_EQ(map.Read(&c, 1), 0u);
    map.Close();
    EXPECT_FALSE(map.IsOpen());
    EXPECT_EQ(map.Read(&c, 1), 0u);
    // Closing the window gives size 0, unlike the buffer file, and leaves the borrowed source
    // open.
    EXPECT_EQ(map.GetFileSize(), 0);
    EXPECT_TRUE(source.IsOpen());
    EXPECT_FALSE(map.SetFileLength(0));
}

}  // namespace
