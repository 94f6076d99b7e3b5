#pragma once
// Fixed parts of the whole-image patch formats: their magics and the PPF headers. Byte arrays,
// so every struct has alignment 1 and numbers go through the little-endian helpers.
#include <cstddef>
#include <cstdint>

namespace zolt::patch {

inline constexpr char kIpsMagic[5] = {'P', 'A', 'T', 'C', 'H'};
inline constexpr char kIpsEnd[3] = {'E', 'O', 'F'};
inline constexpr char kUpsMagic[4] = {'U', 'P', 'S', '1'};
inline constexpr char kBpsMagic[4] = {'B', 'P', 'S', '1'};
inline constexpr uint8_t kVcdiffMagic[3] = {0xD6, 0xC3, 0xC4};
// The three PPF versions share "PPF" and differ in the two digits that follow.
inline constexpr char kPpfMagic[3] = {'P', 'P', 'F'};

// UPS and BPS end with the CRC-32 of the original, of the result and of the patch before it.
inline constexpr uint64_t kCrcFooterSize = 12;

// PPF: the original's bytes kept for identification, and where each image type has them.
inline constexpr uint64_t kPpfBlockSize = 1024;
inline constexpr uint64_t kPpfBlockAtBin = 0x9320;
inline constexpr uint64_t kPpfBlockAtGi = 0x80A0;
inline constexpr uint8_t kPpfImageBin = 0;
inline constexpr uint8_t kPpfImageGi = 1;
inline constexpr size_t kPpfDescSize = 50;
// An optional text may follow the records: begin marker, text, end marker, the text's length
// (4 bytes in version 2, 2 in version 3).
inline constexpr char kPpfDizBegin[] = "@BEGIN_FILE_ID.DIZ";
inline constexpr char kPpfDizEnd[] = "@END_FILE_ID.DIZ";
inline constexpr size_t kPpfDizBeginSize = sizeof kPpfDizBegin - 1;
inline constexpr size_t kPpfDizEndSize = sizeof kPpfDizEnd - 1;
inline constexpr uint64_t kPpfDizMaxText = 3072;

// Every version starts so: "PPF10", "PPF20" or "PPF30", the encoding (0, 1, 2), a description.
struct PpfHead {
    char magic[5];
    uint8_t encoding;
    char desc[kPpfDescSize];
};
static_assert(sizeof(PpfHead) == 56);
static_assert(alignof(PpfHead) == 1);
static_assert(offsetof(PpfHead, desc) == 6);

// Version 2 goes on with the original's size and its block; records follow (4-byte offsets).
struct Ppf2Ident {
    uint8_t sourceSize[4];
    uint8_t block[kPpfBlockSize];
};
static_assert(sizeof(Ppf2Ident) == 1028);
static_assert(offsetof(Ppf2Ident, block) == 4);

// Version 3 goes on with these four bytes, then the block when blockCheck is set; records
// have 8-byte offsets and, when undo is set, the original's bytes after the new ones.
struct Ppf3Flags {
    uint8_t imageType;
    uint8_t blockCheck;
    uint8_t undo;
    uint8_t unused;
};
static_assert(sizeof(Ppf3Flags) == 4);

}  // namespace zolt::patch
