/*
 * Turns the bytes of a PSF file into a list of typed entries. The parser first checks the header
 * and the place of the index and both tables, then a reader over the same buffer takes each
 * entry's key and value. The first failure ends the parse with a reason. Entries reach the caller
 * only once every one has been read, and lookups then search that list by key.
 */
#include "tool/ZOLT_Psf.h"

#include <cstring>

#include "file/ZOLT_Lang.h"
#include "tool/ZOLT_PsfLayout.h"

using namespace zolt;

namespace {

// Reads one key or value; every position is 64-bit so no sum of 32-bit fields can wrap.
struct PsfReader {
    const uint8_t* pData;
    uint64_t nSize;
    uint64_t nKeyTable;
    // Never greater than nSize, so a search bounded by it stays inside the buffer.
    uint64_t nKeyEnd;  // keys end where the values begin (or at the end of the file)
    uint64_t nDataTable;

    bool Key(const PsfIndexEntry& e, std::string& strKey, std::string& strError) const {
        const uint64_t nAt = nKeyTable + e.KeyOffset();
        if (nAt >= nKeyEnd) {
            strError = ZT("lies outside the key table");
            return false;
        }
        // The search stops at nKeyEnd, so a key without a terminator is refused instead of running
        // on into the values.
        const void* pEnd = std::memchr(pData + nAt, 0, size_t(nKeyEnd - nAt));
        if (pEnd == nullptr) {
            strError = ZT("has no terminator");
            return false;
        }
        strKey.assign(reinterpret_cast<const char*>(pData + nAt), static_cast<const uint8_t*>(pEnd) - (pData + nAt));
        if (strKey.empty()) {
            strError = ZT("is empty");
            return false;
        }
        return true;
    }

    bool Value(const PsfIndexEntry& e, PsfEntry& out, std::string& strError) const {
        const uint64_t nAt = nDataTable + e.DataOffset();
        if (e.DataLen() > e.DataMax()) {
            strError = ZT("is longer than the room reserved for it");
            return false;
        }
        // Subtracting after the first test keeps the difference from going below zero. An empty
        // value may start exactly at the end: with nSize 100, offset 100 passes for length 0 and
        // fails for length 1.
        if (nAt > nSize || e.DataLen() > nSize - nAt) {
            strError = ZT("lies beyond the end of the file");
            return false;
        }
        const uint8_t* p = pData + nAt;
        out.uFormat = e.Format();
        out.uLength = e.DataLen();
        switch (e.Format()) {
        case psf::kFormatInt:
            if (e.DataLen() != 4) {
                strError = ZT("is an integer of ") + std::to_string(e.DataLen()) + ZT(" bytes");
                return false;
            }
            out.kind = PsfEntry::Kind::Integer;
            out.uValue = GetLE32(p);
            return true;
        case psf::kFormatText: {
            // The terminator counts in the length; a text that fills it completely is still read.
            const void* pEnd = std::memchr(p, 0, e.DataLen());
            // Length 6 holding "abc" and three NULs gives 3 characters; without a NUL all 6 are
            // taken. Length 0 gives an empty text.
            const size_t nLen = pEnd ? size_t(static_cast<const uint8_t*>(pEnd) - p) : e.DataLen();
            out.kind = PsfEntry::Kind::Text;
            out.strText.assign(reinterpret_cast<const char*>(p), nLen);
            return true;
        }
        default:
            // An unknown format is no error: the entry keeps its format and length, but its bytes
            // are not copied.
            out.kind = PsfEntry::Kind::Other;
            return true;
        }
    }
};

}  // namespace

const PsfEntry* PsfFile::Find(const std::string& strKey) const {
    // A linear search in index order; the parser keeps duplicate keys, and the first one wins
    // here.
    for (const PsfEntry& e : entries)
        if (e.strKey == strKey) return &e;
    return nullptr;
}

std::string PsfFile::Text(const std::string& strKey) const {
    const PsfEntry* p = Find(strKey);
    return p && p->kind == PsfEntry::Kind::Text ? p->strText : std::string();
}

bool ZOLT_ParsePsf(const uint8_t* pData, size_t nSize, PsfFile& out, std::string& strError) {
    // Cleared before any check, so a failed parse leaves an empty file and not the result of an
    // earlier call.
    out = PsfFile();
    PsfHeader head;
    if (pData == nullptr || nSize < sizeof head) {
        strError = ZT("shorter than a PSF header");
        return false;
    }
    std::memcpy(&head, pData, sizeof head);
    if (std::memcmp(head.magic, psf::kMagic, sizeof head.magic) != 0) {
        strError = ZT("not a PSF file (wrong magic)");
        return false;
    }
    // Three entries end at 20 + 3 * 16 = 68. In 32 bits, 0x10000000 entries would wrap to 20 and
    // seem to fit.
    const uint64_t nIndexEnd = sizeof head + uint64_t(head.EntryCount()) * sizeof(PsfIndexEntry);
    if (nIndexEnd > nSize || head.KeyTableStart() < nIndexEnd || head.KeyTableStart() > nSize) {
        strError = ZT("its index of ") + std::to_string(head.EntryCount()) + ZT(" entries does not fit the file");
        return false;
    }
    if (head.DataTableStart() > nSize) {
        strError = ZT("its value table starts beyond the end of the file");
        return false;
    }
    // When the values do not come after the keys, the start of the value table says nothing about
    // where the keys end, so the end of the file bounds them.
    const uint64_t nKeyEnd = head.DataTableStart() > head.KeyTableStart() ? head.DataTableStart() : nSize;
    const PsfReader reader{pData, nSize, head.KeyTableStart(), nKeyEnd, head.DataTableStart()};
    PsfFile file;
    file.uVersion = head.Version();
    for (uint32_t i = 0; i < head.EntryCount(); ++i) {
        PsfIndexEntry index;
        // Copied out rather than cast in place; the index check above guarantees that all 16 bytes
        // are there.
        std::memcpy(&index, pData + sizeof head + uint64_t(i) * sizeof index, sizeof index);
        PsfEntry entry;
        std::string strWhy;
        if (!reader.Key(index, entry.strKey, strWhy)) {
            strError = ZT("the key of entry ") + std::to_string(i) + " " + strWhy;
            return false;
        }
        // Runs after the key so that a failure can name the entry by its key instead of its
        // number.
        if (!reader.Value(index, entry, strWhy)) {
            strError = ZT("the value of ") + entry.strKey + " " + strWhy;
            return false;
        }
        file.entries.push_back(std::move(entry));
    }
    out = std::move(file);
    return true;
}
