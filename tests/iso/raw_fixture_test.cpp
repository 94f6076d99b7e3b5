// The shared test helpers themselves: the sample image lists as the tree it was made from,
// raw copies pass the independent checker and damage is found.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Fixtures.h"

namespace {

using zt::TempDir;

TEST(Fixtures, SampleIsoListsTheSampleTree) {
    TempDir dir;
    const auto iso = zt::MakeSampleIso(dir.path());
    const auto listed = zt::IndependentList(iso);
    auto tree = zt::SampleTree();
    ASSERT_EQ(listed.size(), tree.size());
    for (const auto& item : tree) {
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [&](const zt::IsoItem& l) { return l.path == "/" + item.path; });
        ASSERT_NE(it, listed.end()) << item.path;
        EXPECT_EQ(it->dir, item.dir) << item.path;
        if (!item.dir) {
            EXPECT_EQ(it->size, item.content.size()) << item.path;
            EXPECT_EQ(zt::IndependentRead(iso, it->path), item.content) << item.path;
        }
    }
    EXPECT_EQ(zt::IsoinfoRead(iso, "/PSP_GAME/SYSDIR/EBOOT.BIN"), zt::IndependentRead(iso, "/PSP_GAME/SYSDIR/EBOOT.BIN"));
    EXPECT_THROW(zt::IndependentRead(iso, "/NOPE.BIN"), std::runtime_error);
}

TEST(Fixtures, RawCopiesPassTheCheckerAndReadTheSame) {
    TempDir dir;
    const auto iso = zt::MakeSampleIso(dir.path());
    const auto crcs = zt::FileCrcs(iso);
    EXPECT_EQ(crcs.size(), 9u);
    for (int mode : {1, 2}) {
        const auto raw = zt::MakeSampleIso(dir.path(), mode);
        EXPECT_EQ(zt::DetectRawMode(raw), mode);
        EXPECT_TRUE(zt::CheckRawImage(raw, mode).empty());
        EXPECT_EQ(zt::FileCrcs(raw), crcs);
        const auto back = dir / "back.iso";
        zt::ExtractUserData(raw, back, mode);
        EXPECT_EQ(zt::ReadBytes(back), zt::ReadBytes(iso));
    }
    EXPECT_EQ(zt::DetectRawMode(iso), 0);
}

// Every region of a raw sector is covered by some check: sync, header, data (EDC and
// parity), EDC, P and Q parity.
TEST(Fixtures, CheckerFindsAFlippedByteAnywhere) {
    TempDir dir;
    for (int mode : {1, 2}) {
        const auto raw = zt::MakeSampleIso(dir.path(), mode);
        const std::string good = zt::ReadBytes(raw);
        for (size_t offset : {0u, 11u, 12u, 15u, 16u, 23u, 1000u, 2063u, 2066u, 2071u, 2074u, 2076u, 2247u, 2248u, 2351u}) {
            if (mode == 2 && offset >= 12 && offset < 16) continue;  // header: checked separately below
            std::string bad = good;
            bad[17 * 2352 + offset] ^= 0x40;
            zt::WriteBytes(raw, bad);
            EXPECT_EQ(zt::CheckRawImage(raw, mode), std::vector<int64_t>{17}) << "mode " << mode << " byte " << offset;
        }
        std::string why;
        EXPECT_FALSE(zt::CheckRawSector(reinterpret_cast<const uint8_t*>(good.data()) + 17 * 2352, 18, mode, &why));
        EXPECT_EQ(why, "header");
    }
}

TEST(Fixtures, RunCmdSeparatesStreamsAndExitCode) {
    const auto r = zt::RunCmd("echo out; echo err >&2; exit 3");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(zt::RunCmd("printf %s " + zt::ShellQuote("it's \"$HOME\"")).out, "it's \"$HOME\"");
}

TEST(Fixtures, MakeIsoReportsGenisoimageFailure) {
    TempDir dir;
    EXPECT_THROW(zt::MakeIso(dir / "missing", dir / "x.iso"), std::runtime_error);
}

}  // namespace

namespace {

// Images edited in place keep path tables that miss newer folders: the reader must not care.
TEST(Fixtures, IndependentListIgnoresPathTables) {
    TempDir dir;
    const auto iso = zt::MakeSampleIso(dir.path());
    const auto before = zt::IndependentList(iso);
    std::string img = zt::ReadBytes(iso);
    for (int i = 0; i < 8; ++i) img[16 * 2048 + 132 + i] = 0;  // path table size, both byte orders
    zt::WriteBytes(iso, img);
    const auto after = zt::IndependentList(iso);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].path, before[i].path);
}

}  // namespace
