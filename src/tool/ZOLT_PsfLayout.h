#pragma once
// The PSF key/value file (PSP_GAME/PARAM.SFO): a 20-byte header, a table of 16-byte index
// entries, a table of NUL-terminated keys and a table of values. Little-endian; every offset
// in an index entry is relative to its table's start, which the header gives.
#include <cstddef>
#include <cstdint>

#include "iso/ZOLT_IsoLayout.h"

namespace zolt::psf {

inline constexpr uint8_t kMagic[4] = {0x00, 'P', 'S', 'F'};
// Value formats of an index entry.
inline constexpr uint16_t kFormatRaw = 0x0004;   // bytes, no terminator
inline constexpr uint16_t kFormatText = 0x0204;  // UTF-8 text, NUL-terminated inside its length
inline constexpr uint16_t kFormatInt = 0x0404;   // 32-bit unsigned integer
// Tables of keys and values start on 4-byte boundaries; so does each value.
inline constexpr uint32_t kAlign = 4;

}  // namespace zolt::psf

struct PsfHeader {
    uint8_t magic[4];
    uint8_t version_le[4];          // 0x00000101 for version 1.1
    uint8_t key_table_start_le[4];  // from the start of the file
    uint8_t data_table_start_le[4];
    uint8_t entry_count_le[4];

    uint32_t Version() const { return zolt::GetLE32(version_le); }
    uint32_t KeyTableStart() const { return zolt::GetLE32(key_table_start_le); }
    uint32_t DataTableStart() const { return zolt::GetLE32(data_table_start_le); }
    uint32_t EntryCount() const { return zolt::GetLE32(entry_count_le); }
};
static_assert(sizeof(PsfHeader) == 20);
static_assert(alignof(PsfHeader) == 1);
static_assert(offsetof(PsfHeader, version_le) == 4);
static_assert(offsetof(PsfHeader, key_table_start_le) == 8);
static_assert(offsetof(PsfHeader, data_table_start_le) == 12);
static_assert(offsetof(PsfHeader, entry_count_le) == 16);

// One index entry; the entries follow the header directly.
struct PsfIndexEntry {
    uint8_t key_offset_le[2];  // from the key table's start
    uint8_t format_le[2];
    uint8_t data_len_le[4];  // bytes of the value in use
    uint8_t data_max_le[4];  // bytes reserved for the value
    uint8_t data_offset_le[4];  // from the value table's start

    uint16_t KeyOffset() const { return zolt::GetLE16(key_offset_le); }
    uint16_t Format() const { return zolt::GetLE16(format_le); }
    uint32_t DataLen() const { return zolt::GetLE32(data_len_le); }
    uint32_t DataMax() const { return zolt::GetLE32(data_max_le); }
    uint32_t DataOffset() const { return zolt::GetLE32(data_offset_le); }
};
static_assert(sizeof(PsfIndexEntry) == 16);
static_assert(alignof(PsfIndexEntry) == 1);
static_assert(offsetof(PsfIndexEntry, format_le) == 2);
static_assert(offsetof(PsfIndexEntry, data_len_le) == 4);
static_assert(offsetof(PsfIndexEntry, data_max_le) == 8);
static_assert(offsetof(PsfIndexEntry, data_offset_le) == 12);
