/*
 * Edits and builds ISO 9660 structures directly in a string that holds the whole image. RecordAt
 * turns a name into the byte offset that the record getters and setters take, while MakeRecord and
 * MakeDirSector produce new bytes for AppendSectors or for the caller to place. Offsets are not
 * checked against the image size.
 */
#include "support/ImageCraft.h"

#include <algorithm>
#include <stdexcept>

namespace zt {

void PutBoth32(std::string& img, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        img[off + i] = char(v >> (8 * i));
        // 0x12345678 is stored as 78 56 34 12 12 34 56 78.
        img[off + 7 - i] = char(v >> (8 * i));
    }
}

void PutBoth16(std::string& img, size_t off, uint16_t v) {
    img[off] = char(v);
    img[off + 1] = char(v >> 8);
    img[off + 2] = char(v >> 8);
    img[off + 3] = char(v);
}

uint32_t GetLe32(const std::string& img, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(img[off + i]);
    return v;
}

size_t RecordAt(const std::string& img, const std::string& name) {
    const size_t from = size_t(GetLe32(img, kPvd + 156 + 2)) * kSec;
    for (size_t at = img.find(name, from); at != std::string::npos; at = img.find(name, at + 1)) {
        // The byte before a name in a record is its length, so this skips hits inside longer
        // names. The first match wins.
        if (at >= 33 && uint8_t(img[at - 1]) == name.size()) return at - 33;
    }
    throw std::runtime_error("no record " + name);
}

uint32_t RecordLba(const std::string& img, size_t rec) { return GetLe32(img, rec + 2); }
void SetRecordLba(std::string& img, size_t rec, uint32_t lba) { PutBoth32(img, rec + 2, lba); }
void SetRecordSize(std::string& img, size_t rec, uint32_t size) { PutBoth32(img, rec + 10, size); }

std::string MakeRecord(const std::string& name, uint32_t lba, uint32_t size, bool dir, int len) {
    // 33 fixed bytes, the name, a pad byte after an even length and 14 XA bytes: 6 characters give
    // 54, 9 give 56.
    const size_t natural = (name.size() & 1) ? 47 + name.size() : 48 + name.size();
    std::string r(33, '\0');
    PutBoth32(r, 2, lba);
    PutBoth32(r, 10, size);
    r[18] = char(126);  // 2026
    r[19] = 1;
    r[20] = 1;
    r[25] = dir ? 2 : 0;
    PutBoth16(r, 28, 1);
    r[32] = char(name.size());
    r += name;
    if (name.size() % 2 == 0) r += '\0';
    // The explicit length is needed because a plain literal would end at its first zero byte.
    r += std::string("\0\0\0\0", 4) + (dir ? "\x8d" : "\x0d") + "\x55XA" + std::string(6, '\0');
    r[0] = char(len ? len : int(natural));
    // A given len only lengthens the record; a smaller one changes just the stored length byte.
    if (len) r.resize(std::max<size_t>(r.size(), size_t(len)), '\0');
    return r;
}

std::string MakeDirSector(uint32_t self, uint32_t parent, const std::string& records) {
    std::string s = MakeRecord(std::string(1, '\0'), self, kSec, true) +
                    MakeRecord(std::string(1, '\1'), parent, kSec, true) + records;
    if (s.size() > kSec) throw std::runtime_error("directory sector overflow");
    s.resize(kSec, '\0');
    return s;
}

void AppendSectors(std::string& img, const std::string& sectors) {
    img += sectors;
    // Counts whole sectors, so the added data should be a multiple of 2048 bytes.
    PutBoth32(img, kPvd + 80, uint32_t(img.size() / kSec));
}

}  // namespace zt
