// check's sector pass on several threads and in batches: every unit visited once, in order, with
// the faults an independent checker finds, whatever the threads and the batch size.
#include <gtest/gtest.h>

#include <memory>

#include "support/FailingIo.h"
#include "support/Fixtures.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_UnitCheck.h"

namespace {

namespace fs = std::filesystem;

// A raw image of each mode with damage in sectors spread over the image, made once.
struct Damaged {
    zt::TempDir dir;
    fs::path image;
    std::vector<int64_t> bad;  // as the independent checker finds them
    explicit Damaged(int mode) : image(zt::MakeSampleIso(dir.path(), mode)) {
        std::string bytes = zt::ReadBytes(image);
        const int64_t nSectors = int64_t(bytes.size() / 2352);
        // Sync or parity bytes only: the user data, and so the open, stay sound.
        for (const int64_t nLba : {int64_t(0), int64_t(5), int64_t(6), int64_t(17), nSectors / 2, nSectors - 1})
            bytes[size_t(nLba * 2352 + (nLba % 2 ? 3 : 2100 + nLba % 200))] ^= 0x21;
        zt::WriteBytes(image, bytes);
        bad = zt::CheckRawImage(image, mode);
    }
};

const Damaged& DamagedImage(int mode) {
    static std::unique_ptr<Damaged> images[3];
    if (!images[mode]) images[mode] = std::make_unique<Damaged>(mode);
    return *images[mode];
}

struct Split {
    unsigned nThreads;
    uint32_t nBatchUnits;
    uint64_t nBatchBytes;
};

const Split kSplits[] = {
    {1, 4096, 16u << 20}, {1, 1, 16u << 20}, {2, 4096, 16u << 20}, {2, 3, 16u << 20},
    {3, 7, 16u << 20},    {5, 2, 16u << 20}, {4, 4096, 5000},      {8, 64, 1},
};

TEST(CheckUnits, SameReportOnAnyThreadsAndBatches) {
    for (const int mode : {1, 2}) {
        const Damaged& d = DamagedImage(mode);
        ASSERT_EQ(d.bad.size(), 6u) << "every damage must be detectable";
        std::vector<std::vector<std::string>> first;
        for (const Split& split : kSplits) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(split.nThreads) + " threads, batch " +
                         std::to_string(split.nBatchUnits) + " units / " + std::to_string(split.nBatchBytes) + " bytes");
            CUmdTool tool;
            ASSERT_TRUE(tool.Open(d.image, false, 2)) << tool.GetErrorText();
            const UnitCheckOptions opt{split.nThreads, split.nBatchUnits, split.nBatchBytes};
            std::vector<std::vector<std::string>> faults;
            std::vector<int64_t> bad;
            ZOLT_CheckUnits(*tool.Image(), opt, [&](int64_t nUnit, const UnitResult& unit) {
                ASSERT_EQ(nUnit, int64_t(faults.size())) << "units out of order";
                EXPECT_TRUE(unit.bRead) << unit.strReadError;
                faults.push_back(unit.faults);
                if (!unit.faults.empty()) bad.push_back(nUnit);
            });
            EXPECT_EQ(int64_t(faults.size()), tool.Image()->SectorCountOnDisk());
            EXPECT_EQ(bad, d.bad);
            if (first.empty()) first = faults;
            EXPECT_EQ(faults, first) << "the same faults named for every sector";
        }
    }
}

// A sector the disk refuses fails the batch's one read; the batch is then read a unit at a time,
// so that sector alone is named and the damage around it is still found.
TEST(CheckUnits, AnUnreadableSectorIsNamedAndTheRestStillChecked) {
    const Damaged& d = DamagedImage(2);
    for (const Split& split : {Split{1, 4096, 16u << 20}, Split{2, 3, 16u << 20}}) {
        SCOPED_TRACE(std::to_string(split.nThreads) + " threads, batch " + std::to_string(split.nBatchUnits));
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(d.image, false, 2)) << tool.GetErrorText();
        constexpr int64_t kRefused = 18;
        zt::FailingIo io(tool.Image()->m_File, kRefused * 2352 + 100, kRefused * 2352 + 101, true, false);
        tool.Image()->m_pIo = &io;
        std::vector<int64_t> unread, bad;
        int64_t nVisits = 0;
        ZOLT_CheckUnits(*tool.Image(), UnitCheckOptions{split.nThreads, split.nBatchUnits, split.nBatchBytes},
                        [&](int64_t nUnit, const UnitResult& unit) {
                            ++nVisits;
                            if (!unit.bRead) unread.push_back(nUnit);
                            if (!unit.faults.empty()) bad.push_back(nUnit);
                        });
        tool.Image()->m_pIo = &tool.Image()->m_File;
        EXPECT_EQ(nVisits, tool.Image()->SectorCountOnDisk());
        EXPECT_EQ(unread, std::vector<int64_t>{kRefused});
        EXPECT_EQ(bad, d.bad);
    }
}

TEST(CheckUnits, NothingToVisitOnA2048ByteImage) {
    zt::TempDir dir;
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(zt::MakeSampleIso(dir.path()), false, 2)) << tool.GetErrorText();
    int nVisits = 0;
    ZOLT_CheckUnits(*tool.Image(), UnitCheckOptions{}, [&](int64_t, const UnitResult&) { ++nVisits; });
    EXPECT_EQ(nVisits, 0);
}

}  // namespace
