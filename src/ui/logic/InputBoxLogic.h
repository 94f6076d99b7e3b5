#pragma once
// The number box's rules without any widget: a value from 0 to a maximum, shown at the same
// time as decimal and as hexadecimal text, each field re-parsed and clamped as it is typed.
// Kept free of Qt so it can be tested and fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CInputBoxLogic {
public:
    static constexpr size_t kDecMaxChars = 10;
    static constexpr size_t kHexMaxChars = 8;

    // An initial value above the maximum is lowered to it.
    CInputBoxLogic(uint32_t nInitial, uint32_t nMax);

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
    std::string m_strDec;
    std::string m_strHex;
};
