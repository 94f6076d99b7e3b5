#pragma once
// PSF key/value files (PARAM.SFO) built by the tests from the format's rules, without the
// program's own reader: a 20-byte header ("\0PSF", version, key table start, value table
// start, entry count), 16-byte index entries, NUL-terminated keys padded to 4 bytes, and the
// values, each in a room of its reserved size (a multiple of 4). Little-endian throughout.
#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct PsfField {
    std::string key;
    uint16_t format;    // 0x0204 text, 0x0404 integer, 0x0004 raw bytes
    std::string value;  // text without its terminator, 4 bytes of an integer, or raw bytes
    uint32_t room = 0;  // reserved bytes; 0: the value's length (with a text's terminator), rounded up to 4
};

inline constexpr uint16_t kPsfText = 0x0204;
inline constexpr uint16_t kPsfInt = 0x0404;
inline constexpr uint16_t kPsfRaw = 0x0004;

PsfField PsfText(const std::string& key, const std::string& text, uint32_t room = 0);
PsfField PsfInt(const std::string& key, uint32_t value);

// The file, fields in the order given (real files sort them by key).
std::string BuildPsf(const std::vector<PsfField>& fields);

// Offsets inside a file from BuildPsf, for tests that damage one field.
inline constexpr size_t kPsfKeyTableAt = 8, kPsfValueTableAt = 12, kPsfCountAt = 16;
inline size_t PsfIndexAt(size_t i) { return 20 + 16 * i; }  // key offset +0, format +2, length +4, room +8, value offset +12

// The fields of a game's PARAM.SFO as image makers write them, sorted by key.
std::vector<PsfField> GamePsfFields();

}  // namespace zt
