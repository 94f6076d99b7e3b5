#pragma once
// On-disk layout of an image's journal ("*.zolt-journal") and undo data ("*.zolt-undo"): a
// head in the first 512 bytes, then records appended in order from byte 512.
//
// The head is written in place, as one piece inside the file's first 512 bytes (so a power
// loss cannot tear it), at every point where the journal is made durable: first the new
// records are flushed, then the head seals them (the length and count of everything sealed and
// a check value over it) and is flushed, and only then is the image written. So every sealed
// record must check out: one that does not means the journal was damaged afterwards, and
// nothing of it may be applied. Records past the sealed length are a torn tail: the image
// writes they were to protect never happened. A head of zeros was never sealed: no image write
// depended on the journal.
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
// 1 had no seal and no image identity; such a file cannot be verified and is never applied.
constexpr uint32_t kVersion = 2;

struct Head {
    uint8_t magic[8];
    uint8_t version[4];
    uint8_t reserved0[4];
    uint8_t origLength[8];   // the image's length when the operation began
    // Which image the journal belongs to: the stored bytes of its volume descriptor sector
    // [idPos, idPos + idLen) when the operation began, and their user data at idUser.
    uint8_t idPos[8];
    uint8_t idLen[4];
    uint8_t idUser[4];
    uint8_t idCrc[4];        // CRC-32 of the stored bytes
    uint8_t idStableCrc[4];  // CRC-32 of the user data with the fields operations rewrite zeroed
    uint8_t sealedEnd[8];    // records in [kRecordsStart, sealedEnd) are sealed
    uint8_t sealedCount[4];  // how many they are
    uint8_t sealedChain[4];  // CRC-32 of their crc fields, in order
    uint8_t reserved[60];
    uint8_t crc[4];          // CRC-32 of every byte before it
};
static_assert(sizeof(Head) == 128);
static_assert(offsetof(Head, origLength) == 16);
static_assert(offsetof(Head, idPos) == 24);
static_assert(offsetof(Head, idCrc) == 40);
static_assert(offsetof(Head, sealedEnd) == 48);
static_assert(offsetof(Head, sealedChain) == 60);
static_assert(offsetof(Head, crc) == 124);

constexpr int64_t kRecordsStart = 512;
static_assert(sizeof(Head) <= kRecordsStart, "the head is written as one piece within one 512-byte block");

enum Kind : uint32_t {
    kData = 1,      // len original bytes follow
    kZeros = 2,     // the original bytes were len zeros; nothing follows
    kCommit = 3,    // the operation finished: pos is the image's length
    kRollback = 4,  // undo asked for: roll back although a commit precedes
    kCheck = 5,     // at commit: dataCrc is the CRC-32 of the image's bytes [pos, pos + len) then
};

struct Record {
    uint8_t kind[4];
    uint8_t seq[4];      // 0, 1, 2, ... in file order
    uint8_t pos[8];      // byte position in the image
    uint8_t len[4];      // bytes covered
    uint8_t dataCrc[4];  // CRC-32 of the data that follows (kData), of the image's bytes (kCheck)
    uint8_t reserved[12];
    uint8_t crc[4];      // CRC-32 of every byte of the record before it
};
static_assert(sizeof(Record) == 40);
static_assert(offsetof(Record, pos) == 8);
static_assert(offsetof(Record, dataCrc) == 20);
static_assert(offsetof(Record, crc) == 36);

constexpr uint32_t kMaxRecordData = 1u << 20;  // saved and checked bytes are cut into pieces of at most 1 MiB

// Fields of the primary volume descriptor's user data that operations rewrite: the volume
// size (growth), the path table size and places, the root directory record. The rest names
// the disc and stays as it was.
struct VdField {
    int nOffset;
    int nLen;
};
inline constexpr VdField kRewrittenVdFields[] = {{pvd::kVolumeSpaceSize, 8}, {pvd::kPathTableSize, 58}};
static_assert(pvd::kPathTableSize + 58 == pvd::kRootRecord + 34);

}  // namespace zolt::journal
