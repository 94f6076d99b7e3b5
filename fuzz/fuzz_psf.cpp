// The PSF reader (PARAM.SFO) and the disc identifier of UMD_DATA.BIN, on any bytes.
// Properties: nothing crashes or reads outside the input; a refusal has a reason and leaves no
// entries; an accepted file has as many entries as its header says, each with a key that is
// not empty and holds no NUL, integers of 4 bytes and texts without a NUL inside; a disc
// identifier is 1 to 32 visible ASCII characters followed by '|' in the input.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tool/ZOLT_GameInfo.h"
#include "tool/ZOLT_Psf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // An exact-size copy, so reading one byte past the input is caught.
    const std::vector<uint8_t> bytes(pData, pData + nSize);
    PsfFile sfo;
    std::string strWhy;
    if (ZOLT_ParsePsf(bytes.data(), bytes.size(), sfo, strWhy)) {
        zfuzz::Require(nSize >= 20 && uint64_t(sfo.entries.size()) ==
                                          (uint32_t(pData[16]) | uint32_t(pData[17]) << 8 |
                                           uint32_t(pData[18]) << 16 | uint32_t(pData[19]) << 24),
                       "every index entry is read");
        for (const PsfEntry& e : sfo.entries) {
            zfuzz::Require(!e.strKey.empty() && e.strKey.find('\0') == std::string::npos, "keys are whole texts");
            zfuzz::Require(e.uLength <= nSize, "a value lies inside the file");
            if (e.kind == PsfEntry::Kind::Integer) zfuzz::Require(e.uLength == 4, "integers have 4 bytes");
            if (e.kind == PsfEntry::Kind::Text)
                zfuzz::Require(e.strText.size() <= e.uLength && e.strText.find('\0') == std::string::npos,
                               "texts end at their terminator");
            zfuzz::Require(sfo.Find(e.strKey) != nullptr, "every key is found");
        }
    } else {
        zfuzz::Require(!strWhy.empty(), "a refusal has a reason");
        zfuzz::Require(sfo.entries.empty(), "a refused file leaves no entries");
    }

    std::string strId, strIdWhy;
    if (ZOLT_ParseUmdDataId(bytes.data(), bytes.size(), strId, strIdWhy)) {
        zfuzz::Require(!strId.empty() && strId.size() <= 32 && strId.size() < nSize && pData[strId.size()] == '|' &&
                           std::memcmp(strId.data(), pData, strId.size()) == 0,
                       "the identifier is the text in front of the first '|'");
        for (char c : strId) zfuzz::Require(c > 0x20 && c < 0x7F, "the identifier is visible ASCII");
    } else {
        zfuzz::Require(!strIdWhy.empty(), "a refused identifier has a reason");
    }
    return 0;
}
