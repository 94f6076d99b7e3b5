// The in-tree LZ4 block codec against the reference library (liblz4) both ways, hostile blocks,
// and the deflate and zlib blocks against zlib's own one-shot calls.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/ZOLT_BlockCodec.h"
#include "support/Fixtures.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Inputs that exercise short blocks, long literal and match lengths (over 15 + 255), overlap
// copies (runs) and incompressible data.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Inputs() {
    std::string text;
    for (int i = 0; text.size() < 8192; ++i) text += "file " + std::to_string(i % 37) + " of the sample tree;\n";
    std::string mixed = zt::RandomBytes(700, 3) + std::string(3000, 'a') + zt::RandomBytes(300, 4) + text.substr(0, 2000);
    return {
        {"empty", {}},
        {"one byte", Bytes("x")},
        {"twelve bytes", Bytes("abcabcabcabc")},
        {"thirteen bytes", Bytes("abcabcabcabca")},
        {"zeros 2048", std::vector<uint8_t>(2048, 0)},
        {"text 8192", Bytes(text.substr(0, 8192))},
        {"random 2048", Bytes(zt::RandomBytes(2048, 1))},
        {"random 70000", Bytes(zt::RandomBytes(70000, 2))},
        {"mixed", Bytes(mixed)},
        {"long runs", Bytes(std::string(100000, 'z') + zt::RandomBytes(20, 5) + std::string(5000, 'z'))},
    };
}

TEST(BlockCodec, Lz4AgreesWithTheReferenceLibraryBothWays) {
    std::vector<int32_t> table;
    for (const auto& [name, in] : Inputs()) {
        SCOPED_TRACE(name);
        // Ours encodes, the library decodes.
        std::vector<uint8_t> packed(size_t(LZ4_compressBound(int(in.size()))) + 16);
        const size_t n = ZOLT_Lz4Encode(in.data(), in.size(), packed.data(), packed.size(), table);
        ASSERT_GT(n, 0u);
        std::vector<uint8_t> back(in.size() + 1);
        const int nBack = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                              reinterpret_cast<char*>(back.data()), int(n), int(back.size()));
        ASSERT_EQ(nBack, int(in.size()));
        back.resize(in.size());
        EXPECT_EQ(back, in);
        // The library encodes (fast and high compression), ours decodes.
        // (The library wants a real pointer even for no bytes.)
        const char* pIn = in.empty() ? "" : reinterpret_cast<const char*>(in.data());
        for (const bool bHigh : {false, true}) {
            std::vector<char> ref(size_t(LZ4_compressBound(int(in.size()))) + 16);
            const int nRef = bHigh ? LZ4_compress_HC(pIn, ref.data(), int(in.size()), int(ref.size()), 12)
                                   : LZ4_compress_default(pIn, ref.data(), int(in.size()), int(ref.size()));
            ASSERT_GT(nRef, 0);
            std::vector<uint8_t> ours(in.size() + 1);
            const long long nOurs = ZOLT_Lz4Decode(reinterpret_cast<const uint8_t*>(ref.data()), size_t(nRef),
                                                   ours.data(), ours.size());
            ASSERT_EQ(nOurs, (long long)in.size());
            ours.resize(in.size());
            EXPECT_EQ(ours, in);
        }
    }
    // Compressible data gets smaller, as a block must to be stored compressed.
    const std::vector<uint8_t> zeros(2048, 0);
    std::vector<uint8_t> out;
    CZOLT_BlockEncoder enc;
    ASSERT_TRUE(enc.Encode(BlockCodec::kLz4, 9, zeros.data(), zeros.size(), zeros.size(), out));
    EXPECT_LT(out.size(), 100u);
    EXPECT_FALSE(enc.Encode(BlockCodec::kLz4, 9, Bytes(zt::RandomBytes(2048, 9)).data(), 2048, 2048, out));
}

TEST(BlockCodec, HostileBlocksAreRefusedWithoutOverrun) {
    const std::vector<uint8_t> in = Bytes(std::string(3000, 'q') + zt::RandomBytes(500, 7) + std::string(600, 'r'));
    std::vector<int32_t> table;
    std::vector<uint8_t> packed(8000);
    packed.resize(ZOLT_Lz4Encode(in.data(), in.size(), packed.data(), packed.size(), table));
    ASSERT_FALSE(packed.empty());
    std::vector<uint8_t> out(in.size());
    ASSERT_TRUE(ZOLT_BlockDecode(BlockCodec::kLz4, packed.data(), packed.size(), out.data(), out.size()));
    // Every cut and a changed byte at every place: refused or decoded, never beyond the output.
    for (size_t cut = 0; cut < packed.size(); ++cut)
        EXPECT_FALSE(ZOLT_BlockDecode(BlockCodec::kLz4, packed.data(), cut, out.data(), out.size())) << cut;
    for (size_t at = 0; at < packed.size(); ++at)
        for (const uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0xF0)}) {
            std::vector<uint8_t> bad = packed;
            bad[at] = v;
            std::vector<uint8_t> guarded(out.size() + 64, 0xA5);
            (void)ZOLT_BlockDecode(BlockCodec::kLz4, bad.data(), bad.size(), guarded.data(), out.size());
            for (size_t i = out.size(); i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5) << at;
        }
    // An offset reaching before the block's start.
    const uint8_t kBackRef[] = {0x10, 'a', 0x05, 0x00, 0x00};
    EXPECT_EQ(ZOLT_Lz4Decode(kBackRef, sizeof kBackRef, out.data(), out.size()), -1);
    // A short result is no block.
    EXPECT_FALSE(ZOLT_BlockDecode(BlockCodec::kLz4, packed.data(), packed.size(), out.data(), out.size() + 1));
}

TEST(BlockCodec, DeflateAndZlibBlocksReadAsZlibWritesThem) {
    const std::vector<uint8_t> in = Bytes(std::string(5000, 'k') + zt::RandomBytes(3192, 8));
    CZOLT_BlockEncoder enc;
    for (const BlockCodec codec : {BlockCodec::kDeflate, BlockCodec::kZlib}) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(enc.Encode(codec, 9, in.data(), in.size(), in.size(), packed));
        // zlib's own reader (raw deflate for CSO, a zlib stream for DAX).
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, codec == BlockCodec::kDeflate ? -15 : 15), Z_OK);
        std::vector<uint8_t> back(in.size());
        z.next_in = packed.data();
        z.avail_in = uInt(packed.size());
        z.next_out = back.data();
        z.avail_out = uInt(back.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        inflateEnd(&z);
        EXPECT_EQ(back, in);
        // And ours reads it, but not as a block of another length.
        std::vector<uint8_t> ours(in.size() + 1);
        EXPECT_TRUE(ZOLT_BlockDecode(codec, packed.data(), packed.size(), ours.data(), in.size()));
        EXPECT_FALSE(ZOLT_BlockDecode(codec, packed.data(), packed.size(), ours.data(), in.size() + 1));
        EXPECT_FALSE(ZOLT_BlockDecode(codec, packed.data(), packed.size(), ours.data(), in.size() - 1));
    }
    // The other way round: zlib's compress() output read as a DAX frame.
    std::vector<uint8_t> ref(compressBound(uLong(in.size())));
    uLongf nRef = uLongf(ref.size());
    ASSERT_EQ(compress2(ref.data(), &nRef, in.data(), uLong(in.size()), 9), Z_OK);
    std::vector<uint8_t> back(in.size());
    EXPECT_TRUE(ZOLT_BlockDecode(BlockCodec::kZlib, ref.data(), nRef, back.data(), back.size()));
    EXPECT_EQ(back, in);
}

}  // namespace

namespace {

// A short last block stored as a whole one (its data, then zeros) decodes when the caller allows
// the whole length, and an LZ4 block may be followed by zero bytes up to the index alignment;
// anything else still fails.
TEST(BlockCodec, WholeLastBlocksAndAlignmentPaddingDecode) {
    const std::vector<uint8_t> data = Bytes(std::string(900, 'w') + zt::RandomBytes(1148, 21));  // 2048 bytes
    std::vector<uint8_t> whole = data;
    whole.resize(4096, 0);
    std::vector<uint8_t> longer = whole;
    longer.push_back(7);
    CZOLT_BlockEncoder enc;
    const auto pack = [&enc](BlockCodec codec, const std::vector<uint8_t>& in, size_t nZeros) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(enc.Encode(codec, 9, in.data(), in.size(), in.size() + 1024, out));
        out.resize(out.size() + nZeros, 0);
        return out;
    };
    const struct {
        const char* pName;
        BlockCodec codec;
        const std::vector<uint8_t>* pIn;
        size_t nZeros;   // bytes after the block
        size_t nWhole;   // what the caller allows
        bool bOk;
    } cases[] = {
        {"deflate, whole block", BlockCodec::kDeflate, &whole, 0, 4096, true},
        {"deflate, whole block, exact length asked", BlockCodec::kDeflate, &whole, 0, 0, false},
        {"deflate, longer than a block", BlockCodec::kDeflate, &longer, 0, 4096, false},
        {"deflate, short block with padding", BlockCodec::kDeflate, &data, 3, 4096, true},
        {"zlib, whole frame", BlockCodec::kZlib, &whole, 0, 4096, true},
        {"LZ4, whole block", BlockCodec::kLz4, &whole, 0, 4096, true},
        {"LZ4, whole block, exact length asked", BlockCodec::kLz4, &whole, 0, 0, false},
        {"LZ4, longer than a block", BlockCodec::kLz4, &longer, 0, 4096, false},
        {"LZ4, one zero after", BlockCodec::kLz4, &data, 1, 0, true},
        {"LZ4, three zeros after", BlockCodec::kLz4, &data, 3, 0, true},
        {"LZ4, whole block and zeros after", BlockCodec::kLz4, &whole, 3, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::vector<uint8_t> packed = pack(c.codec, *c.pIn, c.nZeros);
        std::vector<uint8_t> out(std::max<size_t>(c.nWhole, data.size()), 0xA5);
        EXPECT_EQ(ZOLT_BlockDecode(c.codec, packed.data(), packed.size(), out.data(), data.size(), c.nWhole), c.bOk);
        if (c.bOk) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        }
    }
    // A byte after an LZ4 block that is not zero is no padding; a block that decodes short is
    // refused however much room there is.
    std::vector<uint8_t> tail = pack(BlockCodec::kLz4, data, 2);
    tail.back() = 1;
    std::vector<uint8_t> out(4096);
    EXPECT_FALSE(ZOLT_BlockDecode(BlockCodec::kLz4, tail.data(), tail.size(), out.data(), data.size(), 4096));
    const std::vector<uint8_t> half = pack(BlockCodec::kLz4, std::vector<uint8_t>(data.begin(), data.begin() + 1024), 0);
    EXPECT_FALSE(ZOLT_BlockDecode(BlockCodec::kLz4, half.data(), half.size(), out.data(), data.size(), 4096));
    // Zero literals at a block's end stay data.
    std::vector<uint8_t> zeroEnd = data;
    zeroEnd.insert(zeroEnd.end(), 40, 0);
    const std::vector<uint8_t> zp = pack(BlockCodec::kLz4, zeroEnd, 2);
    std::vector<uint8_t> back(zeroEnd.size());
    ASSERT_TRUE(ZOLT_BlockDecode(BlockCodec::kLz4, zp.data(), zp.size(), back.data(), back.size()));
    EXPECT_EQ(back, zeroEnd);
}

}  // namespace
