#pragma once
// On-disk layout of an image's journal ("*.zolt-journal") and undo data ("*.zolt-undo"): one
// head, then records appended in order. A record whose check value fails ends the journal: it
// was torn by the interruption, and the image write it protected never happened, because the
// journal always reaches the disk before the image write it protects.
#include <cstddef>
#include <cstdint>

#include "iso/ZOLT_IsoLayout.h"

namespace zolt::journal {

inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }
inline void PutLE64(uint8_t* p, uint64_t v) {
    PutLE32(p, uint32_t(v));
    PutLE32(p + 4, uint32_t(v >> 32));
}

inline constexpr uint8_t kMagic[8] = {'Z', 'O', 'L', 'T', 'J', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 1;

// Written once, before the first image write of the operation.
struct Head {
    uint8_t magic[8];
    uint8_t version[4];
    uint8_t sectorSize[4];     // stored bytes per sector of the image (2048 or 2352)
    uint8_t origLength[8];     // the image's length when the operation began
    uint8_t priorUndoValid[4]; // 1: the undo data present then still matched the image
    uint8_t reserved[32];
    uint8_t crc[4];            // CRC-32 of every byte before it
};
static_assert(sizeof(Head) == 64);
static_assert(offsetof(Head, origLength) == 16);
static_assert(offsetof(Head, priorUndoValid) == 24);
static_assert(offsetof(Head, crc) == 60);

enum Kind : uint32_t {
    kData = 1,      // len original bytes follow
    kZeros = 2,     // the original bytes were len zeros; nothing follows
    kCommit = 3,    // the operation finished: pos is the image's length, stamp its modification time
    kRollback = 4,  // undo asked for: roll back although a commit precedes
};

struct Record {
    uint8_t kind[4];
    uint8_t seq[4];      // 0, 1, 2, ... in file order
    uint8_t pos[8];      // byte position in the image
    uint8_t len[4];      // bytes covered
    uint8_t dataCrc[4];  // CRC-32 of the data that follows (kData)
    uint8_t stamp[8];    // commit records: the image's modification time
    uint8_t reserved[4];
    uint8_t crc[4];      // CRC-32 of every byte of the record before it
};
static_assert(sizeof(Record) == 40);
static_assert(offsetof(Record, pos) == 8);
static_assert(offsetof(Record, dataCrc) == 20);
static_assert(offsetof(Record, stamp) == 24);
static_assert(offsetof(Record, crc) == 36);

constexpr uint32_t kMaxRecordData = 1u << 20;  // saved bytes are cut into pieces of at most 1 MiB

}  // namespace zolt::journal
