// The file interface contract, written once and run over every kind. Each kind is made
// holding the same content; the traits say what a kind does not offer (a window cannot be
// written, a fixed buffer cannot grow).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_File.h"
#include "file/ZOLT_TempMapFile.h"
#include "file/ZOLT_bufFile.h"
#include "file/ZOLT_memFile.h"
#include "support/Fixtures.h"

namespace {

const std::string kContent = zt::RandomBytes(5000, 7);

struct DiskKind {
    static constexpr bool kWritable = true, kGrows = true, kHasCrc = true;
    zt::TempDir dir;
    CZOLT_File file;
    DiskKind() {
        zt::WriteBytes(dir / "f.bin", kContent);
        EXPECT_TRUE(file.OpenFile(dir / "f.bin", 3, 3));
    }
};

// An image's way: under the lock, where the file keeps its length instead of asking each time.
struct LockedDiskKind {
    static constexpr bool kWritable = true, kGrows = true, kHasCrc = true;
    zt::TempDir dir;
    CZOLT_File file;
    LockedDiskKind() {
        zt::WriteBytes(dir / "f.bin", kContent);
        EXPECT_TRUE(file.OpenFile(dir / "f.bin", 3, 3, true));
    }
};

struct ReadOnlyDiskKind {
    static constexpr bool kWritable = false, kGrows = false, kHasCrc = true;
    zt::TempDir dir;
    CZOLT_File file;
    ReadOnlyDiskKind() {
        zt::WriteBytes(dir / "f.bin", kContent);
        EXPECT_TRUE(file.OpenFile(dir / "f.bin", 1, 3));
    }
};

struct MemKind {
    static constexpr bool kWritable = true, kGrows = true, kHasCrc = true;
    CZOLT_memFile file;
    MemKind() {
        EXPECT_EQ(file.Write(kContent.data(), uint32_t(kContent.size())), kContent.size());
        EXPECT_TRUE(file.Seek(0));
    }
};

struct BufKind {
    static constexpr bool kWritable = true, kGrows = false, kHasCrc = true;
    std::string storage = kContent;
    CZOLT_bufFile file{storage.data(), uint32_t(storage.size()), true};
};

// The window shows the content from the middle of a larger source.
struct MapKind {
    static constexpr bool kWritable = false, kGrows = false, kHasCrc = false;
    CZOLT_memFile source;
    CZOLT_TempMapFile file;
    MapKind() {
        const std::string all = std::string(300, 'a') + kContent + std::string(77, 'z');
        EXPECT_EQ(source.Write(all.data(), uint32_t(all.size())), all.size());
        EXPECT_TRUE(file.Init(&source, 300, int64_t(kContent.size())));
    }
};

template <class Kind>
class FileContract : public ::testing::Test {
protected:
    Kind kind;
    CZOLT_xFile& f() { return kind.file; }

    std::string ReadAll(uint32_t piece) {
        std::string out;
        std::string buf(piece, '\0');
        while (uint32_t n = f().Read(buf.data(), piece)) out.append(buf.data(), n);
        return out;
    }
};

using Kinds = ::testing::Types<DiskKind, LockedDiskKind, ReadOnlyDiskKind, MemKind, BufKind, MapKind>;
TYPED_TEST_SUITE(FileContract, Kinds);

TYPED_TEST(FileContract, ReportsSizeAndOpenState) {
    EXPECT_TRUE(this->f().IsOpen());
    EXPECT_TRUE(this->f().CanRead());
    EXPECT_EQ(this->f().CanWrite(), TypeParam::kWritable);
    EXPECT_EQ(this->f().GetFileSize(), int64_t(kContent.size()));
    EXPECT_EQ(this->f().Tell(), 0);
}

TYPED_TEST(FileContract, ReadsEverythingInPiecesThenZero) {
    for (uint32_t piece : {1u, 7u, 2048u, 100000u}) {
        ASSERT_TRUE(this->f().Seek(0));
        EXPECT_EQ(this->ReadAll(piece), kContent) << "piece " << piece;
        EXPECT_EQ(this->f().Tell(), int64_t(kContent.size()));
    }
}

TYPED_TEST(FileContract, SeekThenReadFromThere) {
    for (int64_t pos : {int64_t(0), int64_t(1), int64_t(2047), int64_t(4999)}) {
        ASSERT_TRUE(this->f().Seek(pos));
        EXPECT_EQ(this->f().Tell(), pos);
        EXPECT_EQ(this->ReadAll(333), kContent.substr(size_t(pos)));
    }
}

TYPED_TEST(FileContract, ReadAtOrPastTheEndGivesZero) {
    char c = 0;
    for (int64_t pos : {int64_t(kContent.size()), int64_t(kContent.size()) + 10}) {
        ASSERT_TRUE(this->f().Seek(pos));
        EXPECT_EQ(this->f().Read(&c, 1), 0u);
    }
}

TYPED_TEST(FileContract, NullBufferTransfersNothing) {
    EXPECT_EQ(this->f().Read(nullptr, 10), 0u);
    EXPECT_EQ(this->f().Write(nullptr, 10), 0u);
    EXPECT_EQ(this->f().GetFileSize(), int64_t(kContent.size()));
}

TYPED_TEST(FileContract, ChecksumCoversTheWholeContentAndKeepsThePosition) {
    ASSERT_TRUE(this->f().Seek(123));
    const uint32_t expected = TypeParam::kHasCrc ? ZOLT_Crc32(kContent.data(), kContent.size()) : 0;
    EXPECT_EQ(this->f().GetCRC32(), expected);
    EXPECT_EQ(this->f().Tell(), 123);
}

TYPED_TEST(FileContract, WriteOverwritesInPlaceOrIsRefused) {
    const std::string patch = "PATCHED";
    ASSERT_TRUE(this->f().Seek(100));
    const uint32_t n = this->f().Write(patch.data(), uint32_t(patch.size()));
    std::string expected = kContent;
    if (TypeParam::kWritable) {
        EXPECT_EQ(n, patch.size());
        EXPECT_EQ(this->f().Tell(), 107);
        expected.replace(100, patch.size(), patch);
    } else {
        EXPECT_EQ(n, 0u);
    }
    ASSERT_TRUE(this->f().Seek(0));
    EXPECT_EQ(this->ReadAll(4096), expected);
    EXPECT_EQ(this->f().GetFileSize(), int64_t(kContent.size()));
}

TYPED_TEST(FileContract, WriteAtTheEndGrowsOnlyGrowableKinds) {
    ASSERT_TRUE(this->f().Seek(int64_t(kContent.size())));
    const uint32_t n = this->f().Write("xyz", 3);
    EXPECT_EQ(n, TypeParam::kGrows ? 3u : 0u);
    EXPECT_EQ(this->f().GetFileSize(), int64_t(kContent.size() + n));
}

TYPED_TEST(FileContract, ReadAtGivesTheWholeRangeOrNothing) {
    struct Case {
        int64_t nPos;
        uint32_t nLen;
        bool bOk;
    };
    const int64_t nEnd = int64_t(kContent.size());
    for (const Case& c : {Case{0, 5000, true}, Case{2047, 2, true}, Case{nEnd - 1, 1, true}, Case{nEnd - 1, 2, false},
                          Case{nEnd, 1, false}, Case{-1, 1, false}}) {
        std::string got(c.nLen, '\0');
        EXPECT_EQ(this->f().ReadAt(c.nPos, got.data(), c.nLen), c.bOk) << c.nPos << "+" << c.nLen;
        if (c.bOk) {
            EXPECT_EQ(got, kContent.substr(size_t(c.nPos), c.nLen));
        }
    }
}

// Every way of changing the length, one after another: the size the file reports follows each
// (a kind that keeps its length must not keep a stale one).
TYPED_TEST(FileContract, SizeFollowsEveryWrite) {
    std::string truth = kContent;
    auto expectSame = [&](const char* pStep) {
        EXPECT_EQ(this->f().GetFileSize(), int64_t(truth.size())) << pStep;
        std::string got(truth.size(), '\0');
        EXPECT_TRUE(this->f().ReadAt(0, got.data(), uint32_t(got.size()))) << pStep;
        EXPECT_EQ(got, truth) << pStep;
    };
    const bool bInPlace = this->f().WriteAt(100, "PATCHED", 7);
    EXPECT_EQ(bInPlace, TypeParam::kWritable);
    if (bInPlace) truth.replace(100, 7, "PATCHED");
    expectSame("in place");
    const bool bPast = this->f().WriteAt(int64_t(truth.size()) + 3, "abc", 3);
    EXPECT_EQ(bPast, TypeParam::kGrows);
    if (bPast) truth += std::string(3, '\0') + "abc";
    expectSame("past the end");
    if (!TypeParam::kGrows) return;
    ASSERT_TRUE(this->f().Seek(int64_t(truth.size())));
    ASSERT_EQ(this->f().Write("tail", 4), 4u);
    truth += "tail";
    expectSame("written at the position");
    ASSERT_TRUE(this->f().Reserve(int64_t(truth.size()) + 4096));
    truth += std::string(4096, '\0');
    expectSame("reserved");
    ASSERT_TRUE(this->f().SetFileLength(1000));
    truth.resize(1000);
    expectSame("cut");
}

TYPED_TEST(FileContract, WriteStrWWritesLittleEndianCodeUnits) {
    ASSERT_TRUE(this->f().Seek(10));
    const bool ok = this->f().WriteStrW(u"A\u4E2D");
    EXPECT_EQ(ok, TypeParam::kWritable);
    EXPECT_EQ(this->f().WriteStrW(u""), true);  // nothing to write always succeeds
    ASSERT_TRUE(this->f().Seek(10));
    char got[4] = {};
    ASSERT_EQ(this->f().Read(got, 4), 4u);
    const std::string expected = TypeParam::kWritable ? std::string("A\0\x2D\x4E", 4) : kContent.substr(10, 4);
    EXPECT_EQ(std::string(got, 4), expected);
}

TYPED_TEST(FileContract, CloseMakesItUnreadable) {
    this->f().Close();
    this->f().Close();  // harmless twice
    char c = 0;
    ASSERT_TRUE(!this->f().IsOpen() || this->f().GetFileSize() == 0);  // a memory file stays open, empty
    EXPECT_EQ(this->f().Read(&c, 1), 0u);
}

}  // namespace
