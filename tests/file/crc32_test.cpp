// CRC-32 against its catalogue values and against a plain bit-by-bit computation.
#include <gtest/gtest.h>

#include <string>

#include "file/ZOLT_CRC32.h"
#include "support/Fixtures.h"

namespace {

uint32_t BitwiseCrc(const std::string& s) {
    uint32_t r = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        r ^= c;
        for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    }
    return ~r;
}

TEST(Crc32, CatalogueValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    const Case cases[] = {{"", 0x00000000u}, {"123456789", 0xCBF43926u}, {"abc", 0x352441C2u},
                          {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
    for (const Case& c : cases) {
        _m_CRC32 crc;
        EXPECT_EQ(crc.Update(c.text.data(), uint32_t(c.text.size())), c.crc) << c.text;
        EXPECT_EQ(ZOLT_Crc32(c.text.data(), c.text.size()), c.crc) << c.text;
    }
}

TEST(Crc32, UpdatesContinueAndInitRestarts) {
    _m_CRC32 crc;
    EXPECT_EQ(crc.m_uState, 0xFFFFFFFFu);
    EXPECT_EQ(crc.Update("123", 3), BitwiseCrc("123"));
    EXPECT_EQ(crc.Update("456789", 6), 0xCBF43926u);
    EXPECT_EQ(crc.Update("x", 0), 0xCBF43926u);  // nothing fed: same value
    crc.Init();
    EXPECT_EQ(crc.Update("", 0), 0u);
    EXPECT_EQ(crc.Update("123456789", 9), 0xCBF43926u);
}

// A single byte b reaches table entry 0xFF ^ b, so the 256 one-byte inputs check every entry.
TEST(Crc32, EveryTableEntryMatchesBitByBit) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        EXPECT_EQ(ZOLT_Crc32(one.data(), 1), BitwiseCrc(one)) << "byte " << b;
    }
}

// Every length up to a few 64-byte blocks at every alignment: short tails, whole blocks and
// the mixed cases of the wide path.
TEST(Crc32, AnyLengthAndAlignmentMatchesBitByBit) {
    const std::string data = zt::RandomBytes(400, 42);
    for (size_t start = 0; start < 16; ++start)
        for (size_t len = 0; len < 300; ++len) {
            const std::string part = data.substr(start, len);
            ASSERT_EQ(ZOLT_Crc32(data.data() + start, len), BitwiseCrc(part)) << start << "+" << len;
        }
}

TEST(Crc32, ChunkedEqualsOnePass) {
    const std::string data = zt::RandomBytes(3 * 524288 + 1001, 43);
    const uint32_t whole = ZOLT_Crc32(data.data(), data.size());
    EXPECT_EQ(whole, BitwiseCrc(data));
    for (size_t chunk : {size_t(1), size_t(17), size_t(524288)}) {
        _m_CRC32 crc;
        uint32_t last = 0;
        for (size_t pos = 0; pos < data.size(); pos += chunk)
            last = crc.Update(data.data() + pos, uint32_t(std::min(chunk, data.size() - pos)));
        EXPECT_EQ(last, whole) << "chunk " << chunk;
    }
}

}  // namespace
