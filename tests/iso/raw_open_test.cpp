// Opening an image at the sector layer: format recognition, refusals with their error
// records, read-only fallback and the image lock.
#include <gtest/gtest.h>

#include <string>

#include "file/ZOLT_File.h"
#include "iso/ZOLT_ISO_Raw.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string kHead = "file: iso/ZOLT_ISO_Raw.cpp\r\nline: ";

// The record is "file: iso/ZOLT_ISO_Raw.cpp\r\nline: N\r\n" + message, with N a real line.
void ExpectRecord(const std::string& text, const std::string& message) {
    ASSERT_EQ(text.compare(0, kHead.size(), kHead), 0) << text;
    const size_t eol = text.find("\r\n", kHead.size());
    ASSERT_NE(eol, std::string::npos) << text;
    EXPECT_GT(std::stoi(text.substr(kHead.size(), eol - kHead.size())), 0) << text;
    EXPECT_EQ(text.substr(eol + 2), message);
}

class RawOpen : public ::testing::Test {
protected:
    zt::TempDir dir;
    CZOLT_ISO_Raw raw;
};

TEST_F(RawOpen, RecognisesEachStoredFormat) {
    struct Case {
        int mode, sectorSize, dataOffset;
    };
    const fs::path iso = zt::MakeSampleIso(dir.path());
    const std::string pvd = zt::ReadBytes(iso).substr(16 * 2048, 2048);
    for (const Case c : {Case{0, 2048, 0}, Case{1, 2352, 16}, Case{2, 2352, 24}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        for (bool write : {false, true}) {
            ASSERT_TRUE(raw.OpenRaw(zt::MakeSampleIso(dir.path(), c.mode), write)) << raw.m_strLastError;
            EXPECT_TRUE(raw.IsOpen());
            EXPECT_EQ(raw.CanWriteImage(), write);
            EXPECT_EQ(raw.m_nSectorMode, c.mode);
            EXPECT_EQ(raw.m_nSectorSize, c.sectorSize);
            EXPECT_EQ(raw.m_nDataOffset, c.dataOffset);
            std::string got(2048, '\0');
            ASSERT_TRUE(raw.ReadSector(16, got.data()));
            EXPECT_EQ(got, pvd);
            EXPECT_EQ(raw.SectorCountOnDisk(), int64_t(fs::file_size(iso) / 2048));
        }
    }
}

// Only sector 0's first 12 bytes decide the size: a bare image that starts with the sync
// pattern is taken for a raw one, and its "sector 16" is read 16 * 2352 bytes in.
TEST_F(RawOpen, BareImageStartingWithSyncIsReadAsRaw) {
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    img.replace(0, 12, sync);
    for (char modeByte : {char(1), char(2)}) {
        img[16 * 2352 + 15] = modeByte;
        zt::WriteBytes(dir / "odd.iso", img);
        ASSERT_TRUE(raw.OpenRaw(dir / "odd.iso", false)) << raw.m_strLastError;
        EXPECT_EQ(raw.m_nSectorSize, 2352);
        EXPECT_EQ(raw.m_nSectorMode, int(modeByte));
    }
    img[16 * 2352 + 15] = 0;
    zt::WriteBytes(dir / "odd.iso", img);
    EXPECT_FALSE(raw.OpenRaw(dir / "odd.iso", false));
    ExpectRecord(raw.m_strLastError, "未知的 2352 Mode");
    EXPECT_FALSE(raw.IsOpen());
    EXPECT_EQ(raw.m_nSectorSize, 0);  // no format survives a refusal
    EXPECT_EQ(raw.SectorCountOnDisk(), 0);
}

// The mode comes from sector 16 alone, even when every other sector is a good Mode 1 one.
TEST_F(RawOpen, RawImageWithUnknownModeAtSector16Fails) {
    for (char modeByte : {char(0), char(3), char(0xFF)}) {
        std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path(), 1));
        img[16 * 2352 + 15] = modeByte;
        zt::WriteBytes(dir / "bad.bin", img);
        EXPECT_FALSE(raw.OpenRaw(dir / "bad.bin", true));
        ExpectRecord(raw.m_strLastError, "未知的 2352 Mode");
        EXPECT_FALSE(raw.IsOpen());
    }
}

TEST_F(RawOpen, TooShortImagesFailWithMessage0) {
    const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte short of a raw sector", std::string(2351, 'x')},
        {"bare, without sector 16", std::string(16 * 2048 + 2047, 'x')},
        {"raw, without sector 16", sync + std::string(16 * 2352 + 100, 'x')},
    };
    for (const Case& c : cases) {
        zt::WriteBytes(dir / "short.iso", c.bytes);
        EXPECT_FALSE(raw.OpenRaw(dir / "short.iso", false)) << c.what;
        ExpectRecord(raw.m_strLastError, "读取ISO信息失败");
        EXPECT_FALSE(raw.IsOpen()) << c.what;
    }
}

TEST_F(RawOpen, FailedOpenRecordsTheSystemText) {
    struct Case {
        fs::path path;
        std::string text;
    };
    const Case cases[] = {{dir / "missing.iso", "没有那个文件或目录"}, {dir.path(), "是一个目录"}};
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            EXPECT_FALSE(raw.OpenRaw(c.path, write));
            ExpectRecord(raw.m_strLastError, c.text);
            EXPECT_FALSE(raw.IsOpen());
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing.iso"));
}

// Another program holding the image for reading: asking to write falls back to reading.
// Holding it for writing: every locked open fails.
TEST_F(RawOpen, LockedImageFallsBackToReadOnly) {
    const fs::path iso = zt::MakeSampleIso(dir.path());
    CZOLT_File other;
    ASSERT_TRUE(other.OpenFile(iso, 1, 3, true));
    ASSERT_TRUE(raw.OpenRaw(iso, true));
    EXPECT_FALSE(raw.CanWriteImage());
    std::string data(2048, 'w');
    EXPECT_FALSE(raw.WriteSector(data.data(), 20));  // the file refuses
    other.Close();
    raw.m_File.Close();

    // Another writer: the image opens for reading beside it.
    ASSERT_TRUE(other.OpenFile(iso, 3, 3, true));
    for (bool write : {false, true}) {
        ASSERT_TRUE(raw.OpenRaw(iso, write));
        EXPECT_FALSE(raw.CanWriteImage());
        EXPECT_EQ(raw.m_nWriteOpenErrno, write ? EBUSY : 0);
        EXPECT_TRUE(raw.m_File.BesideWriter());
        raw.m_File.Close();
    }
    other.Close();
    ASSERT_TRUE(raw.OpenRaw(iso, true));
    EXPECT_TRUE(raw.CanWriteImage());
}

TEST_F(RawOpen, ReopeningClosesThePreviousImageAndASuccessKeepsTheLastError) {
    const fs::path iso = zt::MakeSampleIso(dir.path());
    EXPECT_FALSE(raw.OpenRaw(dir / "missing.iso", true));
    const std::string before = raw.m_strLastError;
    ASSERT_TRUE(raw.OpenRaw(iso, true));
    ASSERT_TRUE(raw.OpenRaw(zt::MakeSampleIso(dir.path(), 2), true));
    EXPECT_EQ(raw.m_nSectorMode, 2);
    EXPECT_EQ(raw.m_strLastError, before);
    CZOLT_File writer;
    EXPECT_TRUE(writer.OpenFile(iso, 3, 3, true));  // the first image's lock is gone
}

}  // namespace
