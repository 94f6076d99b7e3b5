#pragma once
// Headers of the compressed image kinds. CSO ("CISO", versions 1 and 2) and ZSO ("ZISO") share
// one layout: the header, then blocks + 1 u32 index entries (an entry shifted left by the index
// shift is the block's file position; the last entry ends the last block), then the blocks.
// The top bit of an entry: CSO v1 and ZSO, block stored plain; CSO v2, block in LZ4 (a block
// whose length is a whole block is plain there). DAX: its header, u32 frame positions, u16 frame
// lengths, then (version 1) pairs of u32 (first frame, frame count) naming frames stored plain;
// frames of 8 KiB in zlib streams.
#include <cstddef>
#include <cstdint>

namespace cso {
inline constexpr uint8_t kMagicCso[4] = {'C', 'I', 'S', 'O'};
inline constexpr uint8_t kMagicZso[4] = {'Z', 'I', 'S', 'O'};
constexpr size_t kMagic = 0;         // 4 bytes
constexpr size_t kHeaderSize = 4;    // u32, 24 (some writers leave 0)
constexpr size_t kTotalBytes = 8;    // u64, the uncompressed image's length
constexpr size_t kBlockSize = 16;    // u32
constexpr size_t kVersion = 20;      // u8
constexpr size_t kIndexShift = 21;   // u8
constexpr size_t kReserved = 22;     // 2 bytes
constexpr size_t kHeaderLen = 24;
constexpr uint32_t kTopBit = 0x80000000u;
static_assert(kReserved + 2 == kHeaderLen && kIndexShift + 1 == kReserved);
}  // namespace cso

namespace dax {
inline constexpr uint8_t kMagic[4] = {'D', 'A', 'X', 0};
constexpr size_t kTotalBytes = 4;  // u32
constexpr size_t kVersion = 8;     // u32, 0 or 1
constexpr size_t kNcAreas = 12;    // u32, pairs of plain frames (version 1)
constexpr size_t kHeaderLen = 32;  // 16 reserved bytes follow
constexpr uint32_t kFrameSize = 8192;
static_assert(kNcAreas + 4 + 16 == kHeaderLen);
}  // namespace dax
