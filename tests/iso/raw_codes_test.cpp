// Raw sector framing on its own: EDC against a bit-by-bit CRC, MSF headers, and whole sectors
// against the independent checker of the test support.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iso/ZOLT_SectorCodes.h"
#include "support/Fixtures.h"

namespace {

TEST(RawCodes, EdcOfEveryByteAndAnyLengthMatchesBitByBit) {
    for (int b = 0; b < 256; ++b) {
        const uint8_t one = uint8_t(b);
        ASSERT_EQ(zolt::ComputeEdc(&one, 1), zt::EdcBitwise(&one, 1)) << b;
    }
    const std::string data = zt::RandomBytes(2100, 3);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t start : {0u, 1u, 5u})
        for (size_t len : {0u, 7u, 8u, 9u, 63u, 2056u, 2064u})
            EXPECT_EQ(zolt::ComputeEdc(p + start, uint32_t(len)), zt::EdcBitwise(p + start, len)) << start << "+" << len;
    // A running value continues: two halves equal one pass.
    EXPECT_EQ(zolt::ComputeEdc(p + 1000, 1064, zolt::ComputeEdc(p, 1000)), zt::EdcBitwise(p, 2064));
}

TEST(RawCodes, MsfHeaderIsBcdOfLbaPlus150) {
    struct Case {
        int32_t lba;
        uint8_t m, s, f;
    };
    // 100 minutes and beyond cannot be written in two digits: the minute wraps to 00.
    const Case cases[] = {
        {0, 0x00, 0x02, 0x00},      {74, 0x00, 0x02, 0x74},      {75, 0x00, 0x03, 0x00},
        {4350, 0x01, 0x00, 0x00},   {16, 0x00, 0x02, 0x16},      {332850, 0x74, 0x00, 0x00},
        {449849, 0x99, 0x59, 0x74}, {449850, 0x00, 0x00, 0x00},  {454350, 0x01, 0x00, 0x00},
        {-150, 0x00, 0x00, 0x00},   {-2000, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        for (int mode : {1, 2}) {
            uint8_t h[4] = {};
            zolt::MakeMsfHeader(h, c.lba, mode);
            const uint8_t want[4] = {c.m, c.s, c.f, uint8_t(mode)};
            EXPECT_EQ(std::memcmp(h, want, 4), 0) << "LBA " << c.lba << " mode " << mode;
        }
    }
}

// Sectors built at addresses across the whole two-digit range pass the independent checker.
TEST(RawCodes, BuiltSectorsPassTheIndependentChecker) {
    for (int mode : {1, 2}) {
        for (int32_t lba : {0, 1, 16, 4349, 200000, 449849}) {
            std::vector<uint8_t> s(2352, 0);
            const std::string user = zt::RandomBytes(2048, uint32_t(lba + 1));
            std::memcpy(s.data() + (mode == 1 ? 16 : 24), user.data(), 2048);
            zolt::BuildRawSector(s.data(), lba, mode);
            std::string why;
            EXPECT_TRUE(zt::CheckRawSector(s.data(), lba, mode, &why)) << "mode " << mode << " LBA " << lba << ": " << why;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data()) + (mode == 1 ? 16 : 24), 2048), user);
        }
    }
}

// The builder leaves a Mode 2 subheader alone and covers it by the EDC; Mode 1 clears the
// eight reserved bytes after the EDC whatever they held.
TEST(RawCodes, SubheaderKeptAndReservedBytesCleared) {
    std::vector<uint8_t> s(2352, 0xAA);
    zolt::BuildRawSector(s.data(), 7, 2);
    EXPECT_EQ(s[16], 0xAA);
    EXPECT_EQ(s[23], 0xAA);
    EXPECT_TRUE(zt::CheckRawSector(s.data(), 7, 2));
    std::vector<uint8_t> m(2352, 0xAA);
    zolt::BuildRawSector(m.data(), 7, 1);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 2068, m.begin() + 2076), std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(zt::CheckRawSector(m.data(), 7, 1));
}

// ComputeEccPQ alone: after damaging the parity areas it restores them exactly.
TEST(RawCodes, ParityIsAFunctionOfBytes12To2075) {
    std::vector<uint8_t> s(2352, 0);
    const std::string user = zt::RandomBytes(2048, 77);
    std::memcpy(s.data() + 16, user.data(), 2048);
    zolt::BuildRawSector(s.data(), 3, 1);
    const std::vector<uint8_t> good = s;
    std::memset(s.data() + 2076, 0x5A, 276);
    zolt::ComputeEccPQ(s.data());
    EXPECT_EQ(s, good);
}

}  // namespace
