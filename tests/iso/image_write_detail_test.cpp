// The bytes the image core writes (new records, dot records of a new folder, dates), where a
// new record goes in a folder of two sectors, growth of the image, and what a failing image
// file or a full disk leaves behind.
#include <gtest/gtest.h>

#include <array>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "file/ZOLT_memFile.h"
#include "iso/ZOLT_ISO_Interface.h"
#include "support/ErrorText.h"
#include "support/FailingIo.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;
using zt::kPvd;
using zt::kSec;
using zt::MessageOf;

const std::string kCore = "iso/ZOLT_ISO_BASE";

struct Src {
    CZOLT_memFile file;
    explicit Src(const std::string& data) {
        if (!data.empty()) {
            EXPECT_EQ(file.Write(data.data(), uint32_t(data.size())), data.size());
        }
        EXPECT_TRUE(file.Seek(0));
    }
};

fs::path InMode(const fs::path& dir, const std::string& img, int mode) {
    const fs::path plain = dir / "img.iso";
    zt::WriteBytes(plain, img);
    if (mode == 0) return plain;
    const fs::path raw = dir / "img.bin";
    zt::MakeRawCopy(plain, raw, mode);
    return raw;
}

std::string UserData(const fs::path& image, const fs::path& dir) {
    return zt::ReadBytes(zt::PlainView(image, dir));
}

// The record the rules say a new entry gets, with the date it was given.
std::string ExpectedRecord(const std::string& name, uint32_t lba, uint32_t size, bool dir, const uint8_t* date) {
    std::string r = zt::MakeRecord(name, lba, size, dir);
    std::memcpy(r.data() + 18, date, 7);
    return r;
}

void ExpectDateIsNow(const uint8_t* d) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(d[0], uint8_t(t.tm_year));
    EXPECT_EQ(d[1], t.tm_mon + 1);
    EXPECT_EQ(d[2], t.tm_mday);
    EXPECT_LE(std::abs((d[3] * 60 + d[4]) - (t.tm_hour * 60 + t.tm_min)), 2);
    EXPECT_EQ(d[6], 0);  // offset from GMT written as 0
}

class Records : public ::testing::TestWithParam<int> {};

TEST_P(Records, NewEntriesAreWrittenByteForByte) {
    const int mode = GetParam();
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const fs::path image = InMode(dir.path(), good, mode);
    const uint8_t given[7] = {99, 12, 31, 23, 59, 58, 36};
    {
        CZOLT_UMD iso;
        ASSERT_TRUE(iso.OpenFile(image, true));
        const DirEnt root = iso.RootDirEnt();
        Src a(zt::RandomBytes(10, 1)), b(zt::RandomBytes(3000, 2));
        ASSERT_TRUE(iso.WriteFile(root, "ABCDEFGH", &a.file, 10, 0, nullptr, true, false)) << iso.m_strLastError;
        ASSERT_TRUE(iso.WriteFile(root, "abcdefghi", &b.file, 3000, 0, given, true, false)) << iso.m_strLastError;
        ASSERT_TRUE(iso.CreateDir(root, "NEWDIR")) << iso.m_strLastError;
    }
    const std::string img = UserData(image, dir.path());
    ASSERT_EQ(img.size(), good.size());
    const size_t rootAt = size_t(zt::GetLe32(good, kPvd + 158)) * kSec;
    const size_t last = zt::RecordAt(good, "UMD_DATA.BIN");
    const size_t m0 = last + uint8_t(good[last]);  // the root's append position
    uint32_t tail = 0;
    for (const auto& it : zt::IsoinfoList(zt::PlainView(zt::MakeSampleIso(dir.path()), dir.path())))
        tail = std::max(tail, it.lba + (it.size + 2047) / 2048);

    // In the standard order: ABCDEFGH in front of the first record (EMPTYDIR), NEWDIR between
    // F2049.BIN and PSP_GAME, abcdefghi (lower case sorts behind upper case) behind the last.
    const size_t nFirstAt = rootAt + 96, nPspAt = zt::RecordAt(good, "PSP_GAME");
    const auto* first = reinterpret_cast<const uint8_t*>(img.data() + nFirstAt);
    const auto* newDir = reinterpret_cast<const uint8_t*>(img.data() + 56 + nPspAt);
    ExpectDateIsNow(first + 18);
    ExpectDateIsNow(newDir + 18);
    std::string root = good.substr(rootAt, 96) + ExpectedRecord("ABCDEFGH", tail, 10, false, first + 18) +
                       good.substr(nFirstAt, nPspAt - nFirstAt) +
                       ExpectedRecord("NEWDIR", tail + 3, kSec, true, newDir + 18) + good.substr(nPspAt, m0 - nPspAt) +
                       ExpectedRecord("abcdefghi", tail + 1, 3000, false, given);
    root.resize(kSec, '\0');
    EXPECT_TRUE(img.substr(rootAt, kSec) == root) << "root directory sector";

    // The new folder's sector: "." is the folder's own record (the date its record in the parent
    // carries), ".." the parent's record as passed (the root record of the volume descriptor).
    std::string dots = zt::MakeRecord(std::string(1, '\0'), tail + 3, kSec, true);
    std::memcpy(dots.data() + 18, newDir + 18, 7);
    std::string dotdot = zt::MakeRecord(std::string(1, '\1'), 0, 0, true);
    dotdot.replace(1, 31, good.substr(kPvd + 157, 31));
    std::string folder = dots + dotdot;
    folder.resize(kSec, '\0');
    EXPECT_TRUE(img.substr(size_t(tail + 3) * kSec, kSec) == folder) << "dot records";

    // Nothing else changed but the data sectors of the two files, and the path tables with
    // their size in the volume descriptor (the new folder is in them; pycdlib checks them below).
    std::string rest = img, want = good;
    const size_t tablesAt = size_t(zt::GetLe32(good, kPvd + 140)) * kSec;
    for (std::string* s : {&rest, &want}) {
        s->replace(rootAt, kSec, kSec, '\0');
        s->replace(size_t(tail) * kSec, 4 * kSec, 4 * kSec, '\0');
        s->replace(tablesAt, rootAt - tablesAt, rootAt - tablesAt, '\0');
        s->replace(kPvd + 132, 8, 8, '\0');
    }
    EXPECT_TRUE(rest == want);

    zt::TreeModel model = zt::SampleModel();
    model["/ABCDEFGH"] = zt::RandomBytes(10, 1);
    model["/abcdefghi"] = zt::RandomBytes(3000, 2);
    model["/NEWDIR"] = std::nullopt;
    (void)zt::ExpectImageHolds(image, mode, model, "new records", true);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Records, ::testing::Values(0, 1, 2));

// A record never crosses a sector boundary: with the records of a two-sector folder ending at
// offset 2000, a 56-byte record goes to the start of the second sector; when that is full too,
// the folder grows. This one sits at the end of the volume, behind the free tail, so it moves to
// the free tail with room for two more sectors.
// SOURCE_DATE_EPOCH stands for now, as UTC, in the records an edit writes; one that is no
// number of seconds is ignored.
TEST(Records, SourceDateEpochIsTheTimeWritten) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const struct {
        const char* pEpoch;
        std::array<uint8_t, 7> want;  // all zero: the clock's time
    } rows[] = {
        {"1797000000", {126, 12, 11, 14, 40, 0, 0}},  // 2026-12-11 14:40:00 UTC
        {"0", {70, 1, 1, 0, 0, 0, 0}},
        {"soon", {}},
        {"-5", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pEpoch);
        const fs::path image = InMode(dir.path(), good, 0);
        setenv("SOURCE_DATE_EPOCH", row.pEpoch, 1);
        {
            CZOLT_UMD iso;
            ASSERT_TRUE(iso.OpenFile(image, true));
            Src a(zt::RandomBytes(10, 1));
            ASSERT_TRUE(iso.WriteFile(iso.RootDirEnt(), "ABCDEFGH", &a.file, 10, 0, nullptr, true, false))
                << iso.m_strLastError;
        }
        unsetenv("SOURCE_DATE_EPOCH");
        const std::string img = UserData(image, dir.path());
        const auto* rec = reinterpret_cast<const uint8_t*>(img.data() + zt::RecordAt(img, "ABCDEFGH"));
        if (row.want[0] == 0)
            ExpectDateIsNow(rec + 18);
        else
            EXPECT_TRUE(std::equal(row.want.begin(), row.want.end(), rec + 18));
    }
}

TEST(Records, SlotMovesToTheNextSectorAndTheFolderGrowsWhenFull) {
    zt::TempDir dir;
    std::string img = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const uint32_t rootLba = zt::GetLe32(img, kPvd + 158);
    const uint32_t big = uint32_t(img.size() / kSec);
    const size_t last = zt::RecordAt(img, "UMD_DATA.BIN");
    const std::string entry = zt::MakeRecord("BIGDIR", big, 2 * kSec, true);
    img.replace(last + uint8_t(img[last]), entry.size(), entry);
    std::string fill;
    for (int i = 0; i < 34; ++i) fill += zt::MakeRecord("FILL" + std::to_string(1000 + i), 0, 0, false);
    zt::AppendSectors(img, zt::MakeDirSector(big, rootLba, fill) + std::string(kSec, '\0'));
    const fs::path image = InMode(dir.path(), img, 0);

    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, true)) << iso.m_strLastError;
    DirEnt bigDir;
    ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "BIGDIR", &bigDir), 0);
    // Nothing follows offset 2000 in the first sector, so the end lies at the second's start.
    EXPECT_EQ(iso.FindFile(bigDir, nullptr, nullptr), 2048);
    for (int written = 0; written < 40; ++written) {
        Src src("x");
        const std::string name = "NEW" + std::to_string(10000 + written);  // 8 bytes: 56-byte records
        ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "BIGDIR", &bigDir), 0);
        ASSERT_TRUE(iso.WriteFile(bigDir, name.c_str(), &src.file, 1, 0, nullptr, true, false)) << iso.m_strLastError;
        ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "BIGDIR", &bigDir), 0);
        // 36 whole records fill the second sector; the 37th opens the third.
        const int32_t nAt = iso.FindFile(bigDir, name.c_str(), nullptr);
        if (written == 0 || written == 36) {
            EXPECT_EQ(nAt, written == 0 ? 2048 : 4096);
        }
    }
    EXPECT_NE(bigDir.Lba(), big);
    EXPECT_EQ(bigDir.Size(), 4u * kSec);
    iso.CloseFile();
    const auto listed = zt::IsoinfoList(image);
    int inBig = 0;
    for (const auto& it : listed) inBig += it.path.rfind("/BIGDIR/NEW", 0) == 0;
    EXPECT_EQ(inBig, 40);
    const zt::IsoItem* folder = zt::FindItem(listed, "/BIGDIR");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->lba, bigDir.Lba());
    EXPECT_EQ(zt::IsoReadFile(image, "/BIGDIR/NEW10035"), "x");
    EXPECT_EQ(zt::IsoReadFile(image, "/BIGDIR/NEW10039"), "x");
}

class Growth : public ::testing::TestWithParam<int> {};

TEST_P(Growth, AddLbaCountAppendsZeroSectorsAndRaisesBothCopies) {
    const int mode = GetParam();
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const fs::path image = InMode(dir.path(), good, mode);
    const uint32_t total = uint32_t(good.size() / kSec);
    {
        CZOLT_UMD iso;
        ASSERT_TRUE(iso.OpenFile(image, true));
        uint32_t largest, free, runs;
        iso.m_pLbaMap->LbaStat(&largest, &free, &runs);
        const std::string before = zt::ReadBytes(image);
        EXPECT_TRUE(iso.AddLbaCount(0));
        EXPECT_FALSE(iso.AddLbaCount(-1));
        EXPECT_TRUE(zt::ReadBytes(image) == before);
        ASSERT_TRUE(iso.AddLbaCount(10));
        EXPECT_EQ(iso.m_pLbaMap->nTotal(), int32_t(total + 10));
        uint32_t largest2, free2, runs2;
        iso.m_pLbaMap->LbaStat(&largest2, &free2, &runs2);
        EXPECT_EQ(free2, free + 10);
        EXPECT_EQ(runs2, runs);  // the fixture ends in a free run, which the new sectors join
        EXPECT_EQ(largest2, largest + 10);
    }
    const std::string img = UserData(image, dir.path());
    ASSERT_EQ(img.size(), size_t(total + 10) * kSec);
    EXPECT_EQ(zt::GetLe32(img, kPvd + 80), total + 10);
    std::string want = good;
    zt::PutBoth32(want, kPvd + 80, total + 10);  // both copies
    want.resize(img.size(), '\0');
    EXPECT_TRUE(img == want);
    const auto info = zt::RunCmd("isoinfo -d -i " + zt::ShellQuote(zt::PlainView(image, dir.path()).string()));
    EXPECT_NE(info.out.find("Volume size is: " + std::to_string(total + 10) + "\n"), std::string::npos) << info.out;
    (void)zt::ExpectImageHolds(image, mode, zt::SampleModel(), "grown", true);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Growth, ::testing::Values(0, 1, 2));

struct IoCase {
    const char* what;
    const char* name;  // written into PSP_GAME/SYSDIR
    size_t nLen;
    size_t nSrc;  // bytes the source really has
    int64_t nOffset;
    bool bNewFile;
    char sector;  // 'T': the free tail's first sectors; 'E': EBOOT.BIN's; 'D': the folder's; 'P': 16
    bool bReads;
    std::string msg;
    // The operation is rolled back at once, or (when the failing sectors refuse the old bytes
    // too) by the next open.
    bool bRolledBackAtOnce;
    int nReadsBeforeFailing = 0;  // reads of the failing sectors that still succeed
};

const std::string kRolledBack = "\r\n本次操作已撤回,ISO未改变";
const std::string kRecoveredAtNextOpen =
    "\r\n撤回本次操作失败(恢复ISO原内容失败),下次打开ISO时会再恢复";

const IoCase kIoCases[] = {
    {"data sector write fails", "NEW.BIN", 5000, 5000, 0, true, 'T', false, "写文件失败", false},
    {"folder sector write fails", "NEW.BIN", 5000, 5000, 0, true, 'D', false, "写文件失败", false},
    // The old bytes cannot be saved, so nothing is written: the message names the image.
    {"partial sector read fails", "EBOOT.BIN", 10, 10, 100, false, 'E', true,
     "写文件失败\r\n读ISO失败,无法保存原内容", true},
    // Saved, then unreadable when the new bytes are merged into it: the image is named.
    {"partial sector read fails after it was saved", "EBOOT.BIN", 10, 10, 100, false, 'E', true,
     "读ISO失败,扇区 {E}", true, 1},
    {"source shorter than its length", "NEW.BIN", 5000, 100, 0, true, 'T', false, "读文件失败", true},
    // A failed growth says why behind its own message.
    {"growth fails writing the volume size", "BIG.BIN", 1 << 20, 1 << 20, 0, true, 'P', false,
     "ISO空间不足,尝试扩容ISO失败\r\n写文件失败", false},
    {"growth for an existing file fails", "EBOOT.BIN", 1 << 20, 1 << 20, 0, true, 'P', false,
     "ISO空间不足,尝试扩容ISO失败\r\n写文件失败", false},
};

class FailingImage : public ::testing::TestWithParam<int> {};

TEST_P(FailingImage, SectorFailuresLeaveTheirMessageAndAnImageThatOpens) {
    const int mode = GetParam();
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const int64_t ss = mode == 0 ? 2048 : 2352;
    const uint32_t total = uint32_t(good.size() / kSec);
    for (const IoCase& c : kIoCases) {
        SCOPED_TRACE(c.what);
        const fs::path image = InMode(dir.path(), good, mode);
        const std::string before = zt::ReadBytes(image);
        {
            CZOLT_UMD iso;
            ASSERT_TRUE(iso.OpenFile(image, true));
            DirEnt game, sys;
            ASSERT_GE(iso.FindFile(iso.RootDirEnt(), "PSP_GAME", &game), 0);
            ASSERT_GE(iso.FindFile(game, "SYSDIR", &sys), 0);
            const size_t eboot = zt::RecordAt(good, "EBOOT.BIN");
            const int64_t lba = c.sector == 'E' ? zt::RecordLba(good, eboot)
                                : c.sector == 'D' ? sys.Lba()
                                : c.sector == 'P' ? 16
                                                  : zt::RecordLba(good, eboot) + 8;  // behind DATA.BIN
            zt::FailingIo io(iso.m_File, lba * ss, (lba + (c.sector == 'P' ? 1 : 3)) * ss, c.bReads, !c.bReads);
            // A raw Mode 2 image first reads the file's first subheader (a file in Form 2 sectors
            // is not written): one more read of the failing sectors that succeeds.
            io.readsBeforeFailing = c.nReadsBeforeFailing + (mode == 2 && c.nReadsBeforeFailing > 0 ? 1 : 0);
            std::string msg = c.msg;
            if (const size_t at = msg.find("{E}"); at != std::string::npos) msg.replace(at, 3, std::to_string(lba));
            const auto blocksBefore = iso.m_pLbaMap->Blocks();
            iso.m_pIo = &io;
            Src src(zt::RandomBytes(c.nSrc, 5));
            EXPECT_FALSE(iso.WriteFile(sys, c.name, &src.file, int64_t(c.nLen), c.nOffset, nullptr, c.bNewFile, false));
            iso.m_pIo = &iso.m_File;
            EXPECT_EQ(MessageOf(iso.m_strLastError, kCore),
                      msg + (c.bRolledBackAtOnce ? kRolledBack : kRecoveredAtNextOpen));
            if (c.sector == 'P' && c.bRolledBackAtOnce) {
                // The map is as it was: the file's old extent is in use again.
                const auto blocksAfter = iso.m_pLbaMap->Blocks();
                ASSERT_EQ(blocksAfter.size(), blocksBefore.size());
                for (size_t i = 0; i < blocksAfter.size(); ++i) {
                    EXPECT_EQ(blocksAfter[i].nStart, blocksBefore[i].nStart);
                    EXPECT_EQ(blocksAfter[i].nCount, blocksBefore[i].nCount);
                    EXPECT_EQ(blocksAfter[i].bUsed, blocksBefore[i].bUsed);
                }
                EXPECT_EQ(iso.m_pLbaMap->nTotal(), int32_t(total));
                EXPECT_EQ(zt::GetLe32(std::string(reinterpret_cast<char*>(iso.m_pvd), kSec), 80), total);
            }
        }
        // The next open (for reading) finds the image exactly as before the write.
        CZOLT_UMD again;
        ASSERT_TRUE(again.OpenFile(image, false)) << again.m_strLastError;
        EXPECT_EQ(again.m_pLbaMap->nTotal(), int32_t(total));
        again.CloseFile();
        EXPECT_TRUE(zt::ReadBytes(image) == before);
        zt::TempDir view;
        const fs::path plain = zt::PlainView(image, view.path());
        const auto listed = zt::IsoinfoList(plain);
        EXPECT_EQ(listed.size(), zt::SampleModel().size());
        EXPECT_EQ(zt::FindItem(listed, "/PSP_GAME/SYSDIR/NEW.BIN"), nullptr);
        // No case wrote EBOOT.BIN's sectors or record.
        EXPECT_TRUE(zt::IsoReadFile(plain, "/PSP_GAME/SYSDIR/EBOOT.BIN") ==
                    *zt::SampleModel().at("/PSP_GAME/SYSDIR/EBOOT.BIN"));
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FailingImage, ::testing::Values(0, 1, 2));

// Growth claims the disk space first: when the file may not grow (here a file size limit, as
// on a full disk), the write fails before any byte of the image changed.
TEST(Records, GrowthRefusedByTheDiskChangesNothing) {
    zt::TempDir dir;
    const std::string good = zt::ReadBytes(zt::MakeSampleIso(dir.path()));
    const fs::path image = InMode(dir.path(), good, 0);
    CZOLT_UMD iso;
    ASSERT_TRUE(iso.OpenFile(image, true));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = good.size() + kSec;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    Src src(zt::RandomBytes(1 << 20, 9));
    const bool ok = iso.WriteFile(iso.RootDirEnt(), "BIG.BIN", &src.file, 1 << 20, 0, nullptr, true, false);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(MessageOf(iso.m_strLastError, kCore), "ISO空间不足,尝试扩容ISO失败" + kRolledBack);
    EXPECT_EQ(iso.m_pLbaMap->nTotal(), int32_t(good.size() / kSec));
    iso.CloseFile();
    EXPECT_TRUE(zt::ReadBytes(image) == good);
}

}  // namespace
