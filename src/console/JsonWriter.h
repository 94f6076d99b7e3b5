#pragma once
// --json output: a small writer of one JSON value into a text, with the commas and the escapes
// the format needs. Names from an image are bytes: a byte sequence that is no UTF-8 is written
// as U+FFFD, so every document stays valid JSON.
#include <cstdint>
#include <string>
#include <vector>

class CJsonWriter {
public:
    CJsonWriter& BeginObject();
    CJsonWriter& EndObject();
    CJsonWriter& BeginArray();
    CJsonWriter& EndArray();
    // A member's name inside an object; the value written next belongs to it.
    CJsonWriter& Key(const std::string& strName);
    CJsonWriter& String(const std::string& strText);
    CJsonWriter& Number(uint64_t n);
    // v with nDigits after the point ("37.5"); null when v is no finite number.
    CJsonWriter& Decimal(double v, int nDigits);
    CJsonWriter& Bool(bool b);
    CJsonWriter& Null();

    // Shorthands for a member.
    CJsonWriter& Member(const std::string& strName, const std::string& strText) { return Key(strName).String(strText); }
    CJsonWriter& Member(const std::string& strName, const char* pText) { return Key(strName).String(pText); }
    CJsonWriter& Member(const std::string& strName, uint64_t n) { return Key(strName).Number(n); }
    CJsonWriter& Member(const std::string& strName, bool b) { return Key(strName).Bool(b); }
    CJsonWriter& MemberNull(const std::string& strName) { return Key(strName).Null(); }

    const std::string& Text() const { return m_strText; }

private:
    void BeforeValue();

    std::string m_strText;
    std::vector<bool> m_first;  // per open object or array: nothing written in it yet
    bool m_bAfterKey = false;
};

// strText as a JSON string literal, quotes included.
std::string ZOLT_JsonQuote(const std::string& strText);
