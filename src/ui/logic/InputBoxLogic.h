#pragma once
// The number box's rules without any widget: a value from 0 to a maximum, shown at the same
// time as decimal and as hexadecimal text, each field re-parsed and clamped as it is typed, with
// the fields' labels and a line that shows the maximum (and says when a typed value went over it).
// Kept free of any toolkit so it can be tested and fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the box asks for; it names the two fields.
enum class ENumberKind { Offset, SectorCount };

class CInputBoxLogic {
public:
    static constexpr size_t kDecMaxChars = 10;
    static constexpr size_t kHexMaxChars = 8;

    // An initial value above the maximum is lowered to it.
    CInputBoxLogic(uint32_t nInitial, uint32_t nMax, ENumberKind eKind = ENumberKind::Offset);

    // The decimal field now reads strText. Negative numbers give 0 and the text "0"; numbers
    // above the maximum give the maximum and its text; otherwise the typed text stays.
    void OnDecChanged(std::string_view strText);
    // The hexadecimal field now reads strText with the caret at nCaret. The text is upper-cased
    // and stripped of everything but 0-9 and A-F; the caret moves left once for each character
    // removed before it. Numbers above the maximum give the maximum and its text.
    void OnHexChanged(std::string_view strText, size_t& nCaret);

    uint32_t Value() const { return m_nValue; }
    uint32_t Max() const { return m_nMax; }
    const std::string& DecText() const { return m_strDec; }
    const std::string& HexText() const { return m_strHex; }
    // The fields' labels, by what is asked ("十进制偏移", "十六进制扇区数").
    std::string DecLabel() const;
    std::string HexLabel() const;
    // The line under the fields: the maximum in both bases, and after a typed value above it
    // (until the next value within it) that it was lowered to the maximum, so nothing changes
    // without a word.
    std::string LimitText() const;
    bool WentOver() const { return m_bOver; }

    static std::string FormatDec(uint32_t nValue);
    static std::string FormatHex(uint32_t nValue);
    // Signed decimal: leading white space and one sign, digits up to the first other
    // character, 0 without digits. Saturates instead of overflowing.
    static int64_t ParseDec(std::string_view strText);
    // Hexadecimal digits only (0-9, A-F, a-f); 0 for an empty text. Saturates at UINT64_MAX.
    static uint64_t ParseHex(std::string_view strText);

private:
    uint32_t m_nValue;
    uint32_t m_nMax;
    ENumberKind m_eKind;
    bool m_bOver = false;
    std::string m_strDec;
    std::string m_strHex;
};
