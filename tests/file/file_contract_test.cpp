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

using Kinds = ::testing::Types<DiskKind, MemKind, BufKind, MapKind>;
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
