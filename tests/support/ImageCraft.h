#pragma once
// Byte-level surgery on 2048-byte fixture images, for malformed and crafted variants. Works on
// the image held in a string; nothing here uses the program's image code.
#include <cstdint>
#include <string>

namespace zt {

constexpr size_t kSec = 2048;
constexpr size_t kPvd = 16 * kSec;

// 32-bit both-endian field at off (little-endian copy, then big-endian copy).
void PutBoth32(std::string& img, size_t off, uint32_t v);
void PutBoth16(std::string& img, size_t off, uint16_t v);
uint32_t GetLe32(const std::string& img, size_t off);

// Byte offset of the directory record named name (exact bytes), searched from the root's
// extent on (path tables lie in front of it). Throws when missing.
size_t RecordAt(const std::string& img, const std::string& name);
uint32_t RecordLba(const std::string& img, size_t rec);
void SetRecordLba(std::string& img, size_t rec, uint32_t lba);
void SetRecordSize(std::string& img, size_t rec, uint32_t size);

// A record with the 14-byte XA extension; len 0 means DEF_FN_make_DirLen(name length).
std::string MakeRecord(const std::string& name, uint32_t lba, uint32_t size, bool dir, int len = 0);
// A directory sector: "." (self) and ".." (parent) records, then the given records in order.
std::string MakeDirSector(uint32_t self, uint32_t parent, const std::string& records = "");

// Appends sectors to the image and raises the volume space size to match.
void AppendSectors(std::string& img, const std::string& sectors);

}  // namespace zt
