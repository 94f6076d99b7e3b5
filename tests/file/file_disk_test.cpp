// The disk file kind: opening modes, positions, truncation, large checksums, locking and
// space reservation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_File.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;

class DiskFile : public ::testing::Test {
protected:
    zt::TempDir dir;
    const fs::path existing = dir / "existing.bin";
    const fs::path missing = dir / "missing.bin";
    const std::string content = zt::RandomBytes(1000, 5);
    void SetUp() override { zt::WriteBytes(existing, content); }
};

TEST_F(DiskFile, ModesDecideAccessCreationAndStart) {
    struct Case {
        int mode;
        bool opensExisting, createsMissing, canRead, canWrite;
        int64_t startOnExisting, sizeAfter;
    };
    const Case cases[] = {
        {1, true, false, true, false, 0, 1000}, {2, true, false, false, true, 0, 1000},
        {3, true, false, true, true, 0, 1000},  {4, true, true, false, true, 0, 0},
        {9, true, true, true, true, 1000, 1000}, {5, false, false, false, false, 0, 1000},
        {0, false, false, false, false, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        zt::WriteBytes(existing, content);
        std::error_code ec;
        fs::remove(missing, ec);
        CZOLT_File f;
        EXPECT_EQ(f.OpenFile(existing, c.mode, 3), c.opensExisting);
        EXPECT_EQ(f.IsOpen(), c.opensExisting);
        EXPECT_EQ(f.CanRead(), c.canRead);
        EXPECT_EQ(f.CanWrite(), c.canWrite);
        if (c.opensExisting) {
            EXPECT_EQ(f.Tell(), c.startOnExisting);
            EXPECT_EQ(f.GetFileSize(), c.sizeAfter);
        }
        f.Close();
        EXPECT_EQ(fs::file_size(existing), uint64_t(c.sizeAfter));
        EXPECT_EQ(f.OpenFile(missing, c.mode, 3), c.createsMissing);
        EXPECT_EQ(fs::exists(missing), c.createsMissing);
        if (!c.createsMissing) {
            EXPECT_NE(f.LastOpenErrno(), 0);
        }
    }
}

TEST_F(DiskFile, ClosedFileRefusesEverything) {
    CZOLT_File f;
    char c = 0;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read(&c, 1), 0u);
    EXPECT_EQ(f.Write(&c, 1), 0u);
    EXPECT_EQ(f.GetFileSize(), -1);
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_FALSE(f.Seek(0));
    EXPECT_FALSE(f.SetFileLength(0));
    EXPECT_EQ(f.GetCRC32(), 0u);
    EXPECT_FALSE(f.Reserve(10));
    EXPECT_FALSE(f.OpenFile(missing, 1, 3));
    EXPECT_EQ(f.LastOpenErrno(), ENOENT);
}

TEST_F(DiskFile, SeeksPastTheEndAndBeyond4GiB) {
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(existing, 3, 3));
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_TRUE(f.Seek(int64_t(1) << 32));
    EXPECT_EQ(f.Tell(), int64_t(1) << 32);
    ASSERT_TRUE(f.Seek(2000));
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 0u);
    EXPECT_EQ(f.GetFileSize(), 1000);
}

TEST_F(DiskFile, SetFileLengthTruncatesOrExtendsAndLeavesThePositionThere) {
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(existing, 3, 3));
    ASSERT_TRUE(f.SetFileLength(400));
    EXPECT_EQ(f.GetFileSize(), 400);
    EXPECT_EQ(f.Tell(), 400);
    ASSERT_TRUE(f.SetFileLength(5000));
    EXPECT_EQ(f.GetFileSize(), 5000);
    EXPECT_FALSE(f.SetFileLength(-1));
    f.Close();
    EXPECT_EQ(zt::ReadBytes(existing), content.substr(0, 400) + std::string(4600, '\0'));
    ASSERT_TRUE(f.OpenFile(existing, 1, 3));
    EXPECT_FALSE(f.SetFileLength(10));  // read-only
    EXPECT_EQ(f.GetFileSize(), 5000);
}

// Neither a folder nor a pipe is a file: both are refused at once (a pipe without a writer
// would otherwise block the open forever).
TEST_F(DiskFile, FoldersAndPipesAreNotFiles) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        int mode, err;
    };
    for (const Case& c : {Case{dir.path(), 1, EISDIR}, Case{dir.path(), 3, EISDIR}, Case{dir / "pipe", 1, EINVAL},
                          Case{dir / "pipe", 9, EINVAL}}) {
        CZOLT_File f;
        EXPECT_FALSE(f.OpenFile(c.path, c.mode, 3)) << c.path;
        EXPECT_EQ(f.LastOpenErrno(), c.err) << c.path;
        EXPECT_FALSE(f.IsOpen());
    }
}

// 80 MiB + 12345 bytes: two whole 32 MiB pieces and a short one.
TEST_F(DiskFile, ChecksumOfAFileAboveThePieceSizeEqualsOnePass) {
    const std::string big = zt::RandomBytes(80 * 1024 * 1024 + 12345, 9);
    zt::WriteBytes(dir / "big.bin", big);
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(dir / "big.bin", 1, 3));
    ASSERT_TRUE(f.Seek(777));
    EXPECT_EQ(f.GetCRC32(), ZOLT_Crc32(big.data(), big.size()));
    EXPECT_EQ(f.Tell(), 777);
}

TEST_F(DiskFile, ChecksumOfEmptyFileIsZero) {
    zt::WriteBytes(dir / "empty.bin", "");
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(dir / "empty.bin", 1, 3));
    EXPECT_EQ(f.GetCRC32(), 0u);
}

// One writer at a time; a reader opens beside it and knows it does.
TEST_F(DiskFile, WriterLockExcludesOtherWritersOnly) {
    CZOLT_File writer, second;
    ASSERT_TRUE(writer.OpenFile(existing, 3, 3, true));
    EXPECT_FALSE(writer.BesideWriter());
    EXPECT_FALSE(second.OpenFile(existing, 3, 3, true));
    EXPECT_EQ(second.LastOpenErrno(), EBUSY);
    const ZOLT_Holder self = ZOLT_LockHolder(existing);
    EXPECT_EQ(self.nPid, 0u) << "this process's own lock names nobody";
    ASSERT_TRUE(second.OpenFile(existing, 1, 3, true));
    EXPECT_TRUE(second.BesideWriter());
    std::string got(content.size(), '\0');
    EXPECT_TRUE(second.ReadAt(0, got.data(), uint32_t(got.size())));
    EXPECT_EQ(got, content);
    EXPECT_TRUE(second.OpenFile(existing, 1, 3, false));  // unlocked opens are not stopped
    EXPECT_FALSE(second.BesideWriter());
    second.Close();
    writer.Close();
    EXPECT_TRUE(second.OpenFile(existing, 3, 3, true));  // released on close
}

TEST_F(DiskFile, ReadersShareButKeepWritersOut) {
    CZOLT_File reader, second;
    ASSERT_TRUE(reader.OpenFile(existing, 1, 3, true));
    EXPECT_TRUE(second.OpenFile(existing, 1, 3, true));
    second.Close();
    EXPECT_FALSE(second.OpenFile(existing, 3, 3, true));
}

// A refused truncating open must not have emptied the file first.
TEST_F(DiskFile, LockedTruncateDoesNotTouchAHeldFile) {
    CZOLT_File holder, second;
    ASSERT_TRUE(holder.OpenFile(existing, 1, 3, true));
    EXPECT_FALSE(second.OpenFile(existing, 4, 3, true));
    EXPECT_EQ(zt::ReadBytes(existing), content);
}

TEST_F(DiskFile, ReserveOnlyGrows) {
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(existing, 3, 3));
    EXPECT_TRUE(f.Reserve(100));
    EXPECT_EQ(f.GetFileSize(), 1000);
    EXPECT_TRUE(f.Reserve(1 << 20));
    EXPECT_EQ(f.GetFileSize(), 1 << 20);
    EXPECT_FALSE(f.Reserve(-1));
    f.Close();
    EXPECT_EQ(zt::ReadBytes(existing), content + std::string((1 << 20) - 1000, '\0'));
}

// Far more than any disk here holds: refused, and the file keeps its size.
TEST_F(DiskFile, ReserveBeyondTheDiskFailsWithoutChange) {
    CZOLT_File f;
    ASSERT_TRUE(f.OpenFile(existing, 3, 3));
    EXPECT_FALSE(f.Reserve(int64_t(1) << 60));
    EXPECT_EQ(f.GetFileSize(), 1000);
}

}  // namespace
