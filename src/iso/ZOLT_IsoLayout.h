#pragma once
// On-disc layouts of ECMA-119 (ISO 9660) and ECMA-130 (raw CD sectors), as byte arrays so the
// structures have alignment 1 and every number goes through host-independent helpers.
#include <cstddef>
#include <cstdint>

namespace zolt {

inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t GetBE32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[3] = uint8_t(v); p[2] = uint8_t(v >> 8); p[1] = uint8_t(v >> 16); p[0] = uint8_t(v >> 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutBE16(uint8_t* p, uint16_t v) { p[1] = uint8_t(v); p[0] = uint8_t(v >> 8); }
// Both-endian field of n bytes: little-endian copy at p, big-endian copy at p + n.
inline bool BothEndianAgree(const uint8_t* le, const uint8_t* be, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (le[i] != be[n - 1 - i]) return false;
    return true;
}

constexpr int kSectorData = 2048;
constexpr int kRawSectorSize = 2352;

}  // namespace zolt

// ECMA-119 9.1: the fixed 33 bytes of a directory record; name, pad and the 14-byte system
// use extension follow on disc.
struct DirEnt {
    uint8_t len;
    uint8_t len_ex_attr;
    uint8_t lba_le[4];
    uint8_t lba_be[4];
    uint8_t size_le[4];
    uint8_t size_be[4];
    uint8_t date[7];
    uint8_t attr;
    uint8_t unit_size;
    uint8_t gap_size;
    uint8_t vol_seq_le[2];
    uint8_t vol_seq_be[2];
    uint8_t len_name;

    uint32_t Lba() const { return zolt::GetLE32(lba_le); }
    uint32_t Size() const { return zolt::GetLE32(size_le); }
    bool IsDir() const { return (attr & 2) != 0; }
    // ECMA-119 9.1.6 bit 7: the file goes on in the next record of the same name (a file in
    // several extents); set on every record of such a file but its last.
    bool IsMultiExtent() const { return (attr & 0x80) != 0; }
    void SetLba(uint32_t v) { zolt::PutLE32(lba_le, v); zolt::PutBE32(lba_be, v); }
    void SetSize(uint32_t v) { zolt::PutLE32(size_le, v); zolt::PutBE32(size_be, v); }
};
static_assert(sizeof(DirEnt) == 33);
static_assert(offsetof(DirEnt, lba_le) == 2);
static_assert(offsetof(DirEnt, lba_be) == 6);
static_assert(offsetof(DirEnt, size_le) == 10);
static_assert(offsetof(DirEnt, size_be) == 14);
static_assert(offsetof(DirEnt, date) == 18);
static_assert(offsetof(DirEnt, attr) == 25);
static_assert(offsetof(DirEnt, vol_seq_le) == 28);
static_assert(offsetof(DirEnt, vol_seq_be) == 30);
static_assert(offsetof(DirEnt, len_name) == 32);

// Length on disc of a record with an n-byte name, its pad byte and the 14-byte extension.
constexpr int DEF_FN_make_DirLen(int n) { return (n & 1) ? 47 + n : 48 + n; }
static_assert(DEF_FN_make_DirLen(0) == 48);
static_assert(DEF_FN_make_DirLen(8) == 56 && DEF_FN_make_DirLen(9) == 56);

// The 14-byte PSP system use extension written behind a new record's name.
inline constexpr uint8_t kXaExtFile[14] = {0, 0, 0, 0, 0x0D, 0x55, 'X', 'A', 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kXaExtDir[14] = {0, 0, 0, 0, 0x8D, 0x55, 'X', 'A', 0, 0, 0, 0, 0, 0};

// CD-ROM XA: that extension holds the owner group and user (16-bit big-endian each), the
// attributes (16-bit big-endian), the signature "XA", the file number and five reserved bytes.
namespace xa {
constexpr int kAttributes = 4;
constexpr int kSignature = 6;
constexpr uint16_t kAttrForm1 = 0x0800;        // the file's sectors are Mode 2 Form 1
constexpr uint16_t kAttrForm2 = 0x1000;        // Mode 2 Form 2 (2324 bytes a sector)
constexpr uint16_t kAttrInterleaved = 0x2000;  // Form 1 and Form 2 sectors interleaved
static_assert(kSignature + 2 + 1 + 5 == int(sizeof(kXaExtFile)));
static_assert(kXaExtFile[kSignature] == 'X' && (kXaExtFile[kAttributes] << 8 & kAttrForm2) == 0 &&
              (kXaExtFile[kAttributes] << 8 & kAttrForm1) != 0);
}  // namespace xa

// ECMA-119 8.4: offsets used in the primary volume descriptor (user data of sector 16).
namespace pvd {
constexpr int kType = 0;
constexpr int kStdId = 1;              // "CD001"
constexpr int kVersion = 6;
constexpr int kSystemId = 8;           // 32 bytes
constexpr int kVolumeId = 40;          // 32 bytes
constexpr int kVolumeSpaceSize = 80;   // 32-bit both-endian
constexpr int kVolumeSetSize = 120;    // 16-bit both-endian
constexpr int kVolumeSeqNumber = 124;  // 16-bit both-endian
constexpr int kLogicalBlockSize = 128; // 16-bit both-endian
constexpr int kPathTableSize = 132;    // 32-bit both-endian
constexpr int kPathTableL = 140;       // 32-bit little-endian sector of the type L table
constexpr int kPathTableLCopy = 144;   // its optional copy, 0 when absent
constexpr int kPathTableM = 148;       // 32-bit big-endian sector of the type M table
constexpr int kPathTableMCopy = 152;   // its optional copy, 0 when absent
constexpr int kRootRecord = 156;       // 34-byte directory record
constexpr int kFileStructureVersion = 881;
constexpr int kPvdLba = 16;
constexpr int kTerminatorLba = 17;
static_assert(kPathTableL == kPathTableSize + 8 && kPathTableMCopy + 4 == kRootRecord);
}  // namespace pvd

// ECMA-119 9.4: a path table record; the identifier follows, padded to an even length.
namespace ptrec {
constexpr int kIdLen = 0;
constexpr int kExtAttrLen = 1;
constexpr int kExtent = 2;   // 32-bit, the table's byte order
constexpr int kParent = 6;   // 16-bit, the table's byte order; the root is its own parent (1)
constexpr int kId = 8;
constexpr int Length(int nIdLen) { return kId + nIdLen + (nIdLen & 1); }
static_assert(Length(1) == 10 && Length(8) == 16);
}  // namespace ptrec

// ECMA-119 8: the descriptors of the volume descriptor set, one a sector from sector 16 on,
// ended by a terminator. Type byte, "CD001", version byte, as in the primary descriptor.
namespace vd {
constexpr uint8_t kBootRecord = 0;
constexpr uint8_t kPrimary = 1;
constexpr uint8_t kSupplementary = 2;  // Joliet, or version 2: ISO 9660:1999 enhanced
constexpr uint8_t kPartition = 3;
constexpr uint8_t kTerminator = 255;
constexpr int kEscapes = 88;           // 32 bytes of escape sequences (Joliet: "%/@", "%/C", "%/E")
constexpr int kBootSystemId = 7;       // 32 bytes: El Torito's own identifier, padded with zeros
constexpr int kBootCatalogLba = 71;    // El Torito: 32-bit little-endian sector of the boot catalog
constexpr int kPartitionLba = 76;      // 32-bit both-endian first sector of a partition
constexpr int kPartitionSize = 84;     // 32-bit both-endian number of its sectors
constexpr int kMaxSetLength = 64;      // descriptors looked at behind the primary one
static_assert(kEscapes == pvd::kVolumeSpaceSize + 8 && kBootCatalogLba + 4 <= pvd::kVolumeSpaceSize);
}  // namespace vd

// El Torito boot catalog: a validation entry, then 32-byte entries naming boot images.
namespace boot {
constexpr int kEntryLen = 32;
constexpr int kKey55 = 30;             // validation entry ends in 0x55 0xAA
constexpr int kIndicator = 0;          // 0x88 bootable, 0x00 not; section headers 0x90 / 0x91
constexpr int kMedia = 1;              // low nibble: 0 no emulation, 1-3 floppy, 4 hard disk
constexpr int kSectorCount = 6;        // 16-bit little-endian count of 512-byte sectors
constexpr int kLoadRba = 8;            // 32-bit little-endian first sector of the image
constexpr int kSectionEntries = 2;     // section header: 16-bit little-endian number of entries
static_assert(kLoadRba + 4 <= kEntryLen && kKey55 + 2 == kEntryLen);
}  // namespace boot

// SUSP: the system use area of the root's "." record starts with an "SP" entry (7 bytes,
// check bytes 0xBE 0xEF) on images whose records carry Rock Ridge data.
namespace susp {
constexpr int kCheck = 4;
constexpr int kSpLen = 7;
}  // namespace susp

// ECMA-167 2/9.1: the volume recognition sequence that follows the ISO 9660 descriptor set on
// images that also carry a UDF tree ("BEA01", "NSR02" or "NSR03", "TEA01"), one a sector.
namespace vrs {
constexpr int kStdId = 1;   // 5 bytes
constexpr int kStdIdLen = 5;
constexpr int kFirstLba = pvd::kTerminatorLba + 1;
constexpr int kMaxDescriptors = 32;  // far more than any image maker writes
static_assert(kStdId + kStdIdLen <= zolt::kSectorData);
}  // namespace vrs

// ECMA-130 raw sector (2352 bytes).
namespace rawsec {
constexpr int kSync = 0;        // 12 bytes
constexpr int kHeader = 12;     // minute, second, frame (BCD), mode
constexpr int kMode = 15;
constexpr int kMode1Data = 16;
constexpr int kMode2SubHeader = 16;
constexpr int kMode2Data = 24;
// The Mode 2 subheader: file number, channel, submode, coding, then the same four bytes again.
constexpr int kSubHeaderLen = 8;
constexpr int kSubmode = 2;             // in each copy
constexpr uint8_t kSubmodeEor = 0x01;   // last sector of a record
constexpr uint8_t kSubmodeForm2 = 0x20; // Form 2 (no parity); sectors written here are Form 1
// A Form 2 sector: 2324 bytes behind the subheader, then an EDC over both (0 when not computed).
constexpr int kForm2Data = 2324;
constexpr int kForm2Edc = 2348;
constexpr uint8_t kSubmodeEof = 0x80;   // last sector of a file
constexpr int kMode1Edc = 2064;  // over bytes 0-2063
constexpr int kMode2Edc = 2072;  // over bytes 16-2071
constexpr int kPParity = 2076;   // 172 bytes
constexpr int kQParity = 2248;   // 104 bytes
inline constexpr uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
static_assert(kPParity + 172 == kQParity && kQParity + 104 == zolt::kRawSectorSize);
static_assert(kMode2Data + zolt::kSectorData == kMode2Edc);
static_assert(kMode2SubHeader + kSubHeaderLen == kMode2Data);
static_assert(kMode2Data + kForm2Data == kForm2Edc && kForm2Edc + 4 == zolt::kRawSectorSize);
static_assert(kMode1Data + zolt::kSectorData == kMode1Edc);
}  // namespace rawsec
