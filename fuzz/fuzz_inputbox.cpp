// The number box's parsing and clamping. Input: initial value and maximum (4 bytes each,
// little-endian), then edits: one byte (bit 0: decimal or hexadecimal field, bits 1-7: text
// length), the text, and for the hexadecimal field one caret byte.
// Properties: the value never exceeds the maximum and both fields always show it.
#include <string>

#include "FuzzSupport.h"
#include "ui/logic/InputBoxLogic.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool AllHexUpper(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 8) return 0;
    CInputBoxLogic box(Le32(pData), Le32(pData + 4));
    zfuzz::Require(box.Value() <= box.Max(), "initial value within the maximum");
    size_t at = 8;
    while (at < nSize) {
        const uint8_t op = pData[at++];
        const size_t nLen = std::min<size_t>(op >> 1, nSize - at);
        const std::string text(reinterpret_cast<const char*>(pData + at), nLen);
        at += nLen;
        if ((op & 1) == 0) {
            box.OnDecChanged(text);
            const int64_t n = CInputBoxLogic::ParseDec(text);
            if (n >= 0 && uint64_t(n) <= box.Max()) {
                zfuzz::Require(box.Value() == uint64_t(n) && box.DecText() == text, "a decimal in range is kept");
            } else {
                zfuzz::Require(box.Value() == (n < 0 ? 0 : box.Max()), "a decimal out of range is clamped");
                zfuzz::Require(box.DecText() == CInputBoxLogic::FormatDec(box.Value()), "clamped decimal text");
            }
            zfuzz::Require(box.HexText() == CInputBoxLogic::FormatHex(box.Value()), "hex follows decimal");
        } else {
            size_t nCaret = at < nSize ? pData[at++] : 0;
            const size_t nCaretIn = nCaret;
            box.OnHexChanged(text, nCaret);
            zfuzz::Require(nCaret <= box.HexText().size() && nCaret <= nCaretIn, "caret stays in the text");
            zfuzz::Require(AllHexUpper(box.HexText()), "hex text is upper-case digits");
            zfuzz::Require(CInputBoxLogic::ParseHex(box.HexText()) == box.Value(),
                           "hex text reads back as the value");
            zfuzz::Require(box.DecText() == CInputBoxLogic::FormatDec(box.Value()), "decimal follows hex");
        }
        zfuzz::Require(box.Value() <= box.Max(), "value within the maximum");
    }
    return 0;
}
