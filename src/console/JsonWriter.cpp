#include "console/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the UTF-8 sequence starting at p[0] (with n bytes left), 0 if it is none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Length(const unsigned char* p, size_t n) {
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    const unsigned c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::string ZOLT_JsonQuote(const std::string& strText) {
    std::string strOut = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    const size_t n = strText.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += char(c);
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\t') {
            strOut += "\\t";
        } else if (c < 0x20) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", c);
            strOut += sz;
        } else {
            const size_t nLen = Utf8Length(p + i, n - i);
            if (nLen == 0) {
                strOut += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            strOut.append(strText, i, nLen);
            i += nLen;
            continue;
        }
        ++i;
    }
    return strOut + "\"";
}

void CJsonWriter::BeforeValue() {
    if (m_bAfterKey) {
        m_bAfterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) m_strText += ", ";
        m_first.back() = false;
    }
}

CJsonWriter& CJsonWriter::BeginObject() {
    BeforeValue();
    m_strText += '{';
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndObject() {
    m_strText += '}';
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::BeginArray() {
    BeforeValue();
    m_strText += '[';
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndArray() {
    m_strText += ']';
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::Key(const std::string& strName) {
    BeforeValue();
    m_strText += ZOLT_JsonQuote(strName) + ": ";
    m_bAfterKey = true;
    return *this;
}

CJsonWriter& CJsonWriter::String(const std::string& strText) {
    BeforeValue();
    m_strText += ZOLT_JsonQuote(strText);
    return *this;
}

CJsonWriter& CJsonWriter::Number(uint64_t n) {
    BeforeValue();
    m_strText += std::to_string(n);
    return *this;
}

CJsonWriter& CJsonWriter::Decimal(double v, int nDigits) {
    if (!std::isfinite(v)) return Null();
    BeforeValue();
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.*f", nDigits, v);
    m_strText += sz;
    return *this;
}

CJsonWriter& CJsonWriter::Bool(bool b) {
    BeforeValue();
    m_strText += b ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null() {
    BeforeValue();
    m_strText += "null";
    return *this;
}
