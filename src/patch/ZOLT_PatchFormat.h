#pragma once
// The patch file ("zopk"): one 2088-byte header, then one block per file, each a 533-byte block
// header followed by the file's complete new content. Little-endian, packed: the records are
// byte arrays, so they have alignment 1 and every number goes through the helpers below.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "iso/ZOLT_IsoLayout.h"

namespace zolt::patch {

inline constexpr char kMagic[16] = {'Z', 'O', 'L', 'T', '-', 'I', 's', 'o',
                                    'F', 'i', 'l', 'e', 'P', 'a', 'c', 'k'};
inline constexpr char kMagicText[] = "ZOLT-IsoFilePack";
inline constexpr char kVersion[4] = {'1', '.', '0', '\0'};
inline constexpr uint32_t kFlagOldCrc = 1;  // blocks carry the original files' CRC-32
// Version 1.1 (only with kFlagDeltas): each block's data begins with a record head that says
// whether the file's whole new content follows or a delta against the original file. A patch
// without deltas is always written as version 1.0, byte for byte the format above; a reader of
// 1.0 alone refuses 1.1 by its version.
inline constexpr char kVersionDeltas[4] = {'1', '.', '1', '\0'};
inline constexpr uint32_t kFlagDeltas = 2;
inline constexpr int64_t kRecordHeadSize = 32;
inline constexpr char kRecordFull[8] = {'Z', 'O', 'L', 'T', 'F', 'U', 'L', 'L'};
inline constexpr char kRecordDelta[8] = {'Z', 'O', 'L', 'T', 'D', 'L', 'T', '1'};  // VCDIFF
inline constexpr int64_t kHeadSize = 2088;
inline constexpr int64_t kBlockInfoSize = 533;
// Largest piece of file data held in memory at once while application checksums a target's
// files (creation reads in smaller pieces: kReadPiece).
inline constexpr uint32_t kChunk = 524288;
// Folder path and name fields: 255 bytes and the terminator.
inline constexpr size_t kTextField = 256;

inline uint64_t GetLE64(const uint8_t* p) {
    return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32;
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    PutLE32(p, uint32_t(v));
    PutLE32(p + 4, uint32_t(v >> 32));
}

}  // namespace zolt::patch

struct IsoFilePackHead {
    char m_szMagic[16];
    char m_szVersion[4];
    uint8_t m_nFileCount[4];  // s32: number of blocks
    uint8_t m_nSize[8];       // s64: bytes of header and blocks
    uint8_t m_uFlags[4];
    uint8_t m_IsoHead[2048];  // primary volume descriptor of the modified image
    uint8_t m_uCrc32[4];      // over the 2088 bytes with this field zero

    int32_t FileCount() const { return int32_t(zolt::GetLE32(m_nFileCount)); }
    int64_t Size() const { return int64_t(zolt::patch::GetLE64(m_nSize)); }
    uint32_t Flags() const { return zolt::GetLE32(m_uFlags); }
    uint32_t Crc32() const { return zolt::GetLE32(m_uCrc32); }
    void SetFileCount(int32_t v) { zolt::PutLE32(m_nFileCount, uint32_t(v)); }
    void SetSize(int64_t v) { zolt::patch::PutLE64(m_nSize, uint64_t(v)); }
    void SetFlags(uint32_t v) { zolt::PutLE32(m_uFlags, v); }
};
static_assert(sizeof(IsoFilePackHead) == zolt::patch::kHeadSize);
static_assert(alignof(IsoFilePackHead) == 1);
static_assert(offsetof(IsoFilePackHead, m_szVersion) == 16);
static_assert(offsetof(IsoFilePackHead, m_nFileCount) == 20);
static_assert(offsetof(IsoFilePackHead, m_nSize) == 24);
static_assert(offsetof(IsoFilePackHead, m_uFlags) == 32);
static_assert(offsetof(IsoFilePackHead, m_IsoHead) == 36);
static_assert(offsetof(IsoFilePackHead, m_uCrc32) == 2084);

struct IsoFilePackBlockInfo {
    uint8_t m_uSize[2];  // u16: always 533
    uint8_t m_uCrc32[4];  // over the 533 bytes with this field zero
    char m_szDirPath[256];  // "" for the root, else "/A/B"
    char m_szFileName[256];
    uint8_t m_uFileSize[4];  // data bytes following this header
    uint8_t m_uOldFileCrc32[4];  // CRC-32 of the original content, 0 when not recorded
    uint8_t m_RecordTime[7];  // directory record date of the modified image

    uint16_t Size() const { return zolt::GetLE16(m_uSize); }
    uint32_t Crc32() const { return zolt::GetLE32(m_uCrc32); }
    uint32_t FileSize() const { return zolt::GetLE32(m_uFileSize); }
    uint32_t OldFileCrc32() const { return zolt::GetLE32(m_uOldFileCrc32); }
    // The text fields up to their terminator, never past the field (a patch may lack one).
    std::string DirPath() const { return {m_szDirPath, strnlen(m_szDirPath, sizeof m_szDirPath)}; }
    std::string FileName() const { return {m_szFileName, strnlen(m_szFileName, sizeof m_szFileName)}; }
    bool DirPathTerminated() const { return memchr(m_szDirPath, 0, sizeof m_szDirPath) != nullptr; }
    bool FileNameTerminated() const { return memchr(m_szFileName, 0, sizeof m_szFileName) != nullptr; }
};
static_assert(sizeof(IsoFilePackBlockInfo) == zolt::patch::kBlockInfoSize);
static_assert(alignof(IsoFilePackBlockInfo) == 1);
static_assert(offsetof(IsoFilePackBlockInfo, m_uCrc32) == 2);
static_assert(offsetof(IsoFilePackBlockInfo, m_szDirPath) == 6);
static_assert(offsetof(IsoFilePackBlockInfo, m_szFileName) == 262);
static_assert(offsetof(IsoFilePackBlockInfo, m_uFileSize) == 518);
static_assert(offsetof(IsoFilePackBlockInfo, m_uOldFileCrc32) == 522);
static_assert(offsetof(IsoFilePackBlockInfo, m_RecordTime) == 526);

// The head of each block's data in a version 1.1 patch.
struct IsoFilePackRecordHead {
    char m_szKind[8];         // kRecordFull or kRecordDelta
    uint8_t m_uNewSize[4];    // bytes of the file the record makes
    uint8_t m_uNewCrc32[4];   // their CRC-32
    uint8_t m_uOldSize[4];    // a delta: bytes of the original file it applies to (0 for full)
    uint8_t m_uOldCrc32[4];   // a delta: their CRC-32 (0 for full)
    uint8_t m_uReserved[4];   // zero
    uint8_t m_uCrc32[4];      // over the 32 bytes with this field zero

    uint32_t NewSize() const { return zolt::GetLE32(m_uNewSize); }
    uint32_t NewCrc32() const { return zolt::GetLE32(m_uNewCrc32); }
    uint32_t OldSize() const { return zolt::GetLE32(m_uOldSize); }
    uint32_t OldCrc32() const { return zolt::GetLE32(m_uOldCrc32); }
    uint32_t Crc32() const { return zolt::GetLE32(m_uCrc32); }
    bool IsFull() const { return memcmp(m_szKind, zolt::patch::kRecordFull, sizeof m_szKind) == 0; }
    bool IsDelta() const { return memcmp(m_szKind, zolt::patch::kRecordDelta, sizeof m_szKind) == 0; }
};
static_assert(sizeof(IsoFilePackRecordHead) == zolt::patch::kRecordHeadSize);
static_assert(alignof(IsoFilePackRecordHead) == 1);
static_assert(offsetof(IsoFilePackRecordHead, m_uNewSize) == 8);
static_assert(offsetof(IsoFilePackRecordHead, m_uOldCrc32) == 20);
static_assert(offsetof(IsoFilePackRecordHead, m_uCrc32) == 28);

namespace zolt::patch {

// A zero-filled header with magic, version, flags and the modified image's volume descriptor.
void InitHead(IsoFilePackHead& head, bool bVerify, const uint8_t* pIsoHead2048, bool bDeltas = false);
bool HasRecordHeads(const IsoFilePackHead& head);
// A sealed record head: a full record (old size and CRC zero) or a delta.
void InitRecordHead(IsoFilePackRecordHead& rec, bool bDelta, uint32_t uNewSize, uint32_t uNewCrc, uint32_t uOldSize,
                    uint32_t uOldCrc);
bool CrcMatches(const IsoFilePackRecordHead& rec);
// The CRC-32 of a record computed with its own CRC field zero.
uint32_t ComputeCrc(const IsoFilePackHead& head);
uint32_t ComputeCrc(const IsoFilePackBlockInfo& info);
// Stores that CRC in the record's field.
void Seal(IsoFilePackHead& head);
void Seal(IsoFilePackBlockInfo& info);
bool CrcMatches(const IsoFilePackHead& head);
bool CrcMatches(const IsoFilePackBlockInfo& info);

// A block header for one file. False when the folder path or the name does not fit its field
// (recording a cut name would write the data to another file).
[[nodiscard]] bool InitBlockInfo(IsoFilePackBlockInfo& info, const std::string& strDirPath,
                                 const std::string& strName, uint32_t uFileSize, uint32_t uOldCrc,
                                 const uint8_t* pRecordTime7);

}  // namespace zolt::patch
