#include "support/PsfCraft.h"

#include <algorithm>

namespace zt {

namespace {

void PutLe(std::string& s, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

uint32_t RoundUp4(size_t n) { return uint32_t((n + 3) / 4 * 4); }

}  // namespace

PsfField PsfText(const std::string& key, const std::string& text, uint32_t room) {
    return {key, kPsfText, text, room};
}

PsfField PsfInt(const std::string& key, uint32_t value) {
    std::string bytes(4, '\0');
    PutLe(bytes, 0, value, 4);
    return {key, kPsfInt, bytes, 4};
}

std::string BuildPsf(const std::vector<PsfField>& fields) {
    std::string keys, values, index(16 * fields.size(), '\0');
    for (size_t i = 0; i < fields.size(); ++i) {
        const PsfField& f = fields[i];
        // A text's length counts its terminator.
        const std::string stored = f.format == kPsfText ? f.value + '\0' : f.value;
        const uint32_t room = f.room ? f.room : RoundUp4(stored.size());
        PutLe(index, 16 * i + 0, uint32_t(keys.size()), 2);
        PutLe(index, 16 * i + 2, f.format, 2);
        PutLe(index, 16 * i + 4, uint32_t(stored.size()), 4);
        PutLe(index, 16 * i + 8, room, 4);
        PutLe(index, 16 * i + 12, uint32_t(values.size()), 4);
        keys += f.key + '\0';
        std::string slot = stored;
        slot.resize(std::max<size_t>(room, stored.size()), '\0');
        values += slot;
    }
    keys.resize(RoundUp4(keys.size()), '\0');
    std::string head(20, '\0');
    head[1] = 'P';
    head[2] = 'S';
    head[3] = 'F';
    PutLe(head, 4, 0x0101, 4);
    const size_t keyAt = head.size() + index.size();
    PutLe(head, 8, uint32_t(keyAt), 4);
    PutLe(head, 12, uint32_t(keyAt + keys.size()), 4);
    PutLe(head, 16, uint32_t(fields.size()), 4);
    return head + index + keys + values;
}

std::vector<PsfField> GamePsfFields() {
    return {PsfInt("BOOTABLE", 1),
            PsfText("CATEGORY", "UG", 4),
            PsfText("DISC_ID", "ULJM05047", 16),
            PsfInt("DISC_NUMBER", 1),
            PsfInt("DISC_TOTAL", 1),
            PsfText("DISC_VERSION", "1.01", 8),
            PsfInt("PARENTAL_LEVEL", 5),
            PsfText("PSP_SYSTEM_VER", "3.40", 8),
            PsfInt("REGION", 32768),
            PsfText("TITLE", "汉化测试 ゲーム", 128)};
}

}  // namespace zt
