#pragma once
// One compressed block at a time, for the compressed image kinds: raw deflate (CSO), zlib
// streams (DAX) and LZ4 blocks (CSO v2, ZSO). The LZ4 block format is coded here so that every
// build (Windows included) reads and writes it the same way; zlib does deflate.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class BlockCodec : uint8_t { kPlain, kDeflate, kZlib, kLz4 };

// Decodes pSrc into exactly uOut bytes at pOut; false for anything else (a damaged or hostile
// block, a short or long result). uWhole, when above uOut: the block may also decode to any
// length up to uWhole (writers store a short last block as a whole one, zero-padded), and pOut
// has room for uWhole bytes; the caller uses the first uOut. Zero bytes after an LZ4 block's last
// sequence are padding to the index alignment.
bool ZOLT_BlockDecode(BlockCodec codec, const uint8_t* pSrc, size_t uSrc, uint8_t* pOut, size_t uOut,
                      size_t uWhole = 0);

// Compresses a block into out (cleared first); false when the result would not be smaller than
// uMax bytes, so the caller stores the block plain. nLevel: zlib's 1-9 (deflate and zlib
// streams); ignored for LZ4.
class CZOLT_BlockEncoder {
public:
    CZOLT_BlockEncoder();
    ~CZOLT_BlockEncoder();
    CZOLT_BlockEncoder(const CZOLT_BlockEncoder&) = delete;
    CZOLT_BlockEncoder& operator=(const CZOLT_BlockEncoder&) = delete;
    bool Encode(BlockCodec codec, int nLevel, const uint8_t* pSrc, size_t uSrc, size_t uMax, std::vector<uint8_t>& out);

private:
    struct Zlib;
    Zlib* m_pZ = nullptr;  // deflate state, kept between blocks (reset, not rebuilt)
    std::vector<int32_t> m_Table;  // LZ4 match finder
};

// The LZ4 block format alone: the encoded length, or 0 when it would not fit uCap bytes.
size_t ZOLT_Lz4Encode(const uint8_t* pSrc, size_t uSrc, uint8_t* pDst, size_t uCap, std::vector<int32_t>& table);
// The decoded length, or -1 for a malformed block or one longer than uCap. bPadded: the block may
// be followed by zero bytes (they cannot start a sequence: a match of offset 0 is none).
long long ZOLT_Lz4Decode(const uint8_t* pSrc, size_t uSrc, uint8_t* pDst, size_t uCap, bool bPadded = false);
