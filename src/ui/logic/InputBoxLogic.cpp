#include "file/ZOLT_Lang.h"
#include "ui/logic/InputBoxLogic.h"

#include <cstdio>
#include <limits>

CInputBoxLogic::CInputBoxLogic(uint32_t nInitial, uint32_t nMax, ENumberKind eKind)
    : m_nValue(nInitial > nMax ? nMax : nInitial), m_nMax(nMax), m_eKind(eKind) {
    m_strDec = FormatDec(m_nValue);
    m_strHex = FormatHex(m_nValue);
}

static const char* KindName(ENumberKind eKind) { return eKind == ENumberKind::SectorCount ? ZT("扇区数") : ZT("偏移"); }

std::string CInputBoxLogic::DecLabel() const { return std::string(ZT("十进制")) + KindName(m_eKind); }

std::string CInputBoxLogic::HexLabel() const { return std::string(ZT("十六进制")) + KindName(m_eKind); }

std::string CInputBoxLogic::LimitText() const {
    const std::string strMax = FormatDec(m_nMax) + " (0x" + FormatHex(m_nMax) + ")";
    return m_bOver ? ZT("超过最大值 ") + strMax + ZT(",已改为最大值") : ZT("最大 ") + strMax;
}

// Unsigned: values above 2147483647 (a file size can be one) must not read back as negative.
std::string CInputBoxLogic::FormatDec(uint32_t nValue) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", nValue);
    return buf;
}

std::string CInputBoxLogic::FormatHex(uint32_t nValue) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", nValue);
    return buf;
}

int64_t CInputBoxLogic::ParseDec(std::string_view strText) {
    size_t i = 0;
    while (i < strText.size() && (strText[i] == ' ' || (strText[i] >= '\t' && strText[i] <= '\r'))) ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
        bNegative = strText[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        const int nDigit = strText[i] - '0';
        n = n > (kLimit - nDigit) / 10 ? kLimit : n * 10 + nDigit;
    }
    return bNegative ? -n : n;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint64_t CInputBoxLogic::ParseHex(std::string_view strText) {
    constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max();
    uint64_t n = 0;
    for (char c : strText) {
        const int nDigit = HexDigit(c);
        if (nDigit < 0) break;
        n = n > (kLimit >> 4) ? kLimit : (n << 4) | uint64_t(nDigit);
    }
    return n;
}

void CInputBoxLogic::OnDecChanged(std::string_view strText) {
    const int64_t n = ParseDec(strText);
    m_bOver = n > 0 && uint64_t(n) > m_nMax;
    if (n < 0) {
        m_nValue = 0;
        m_strDec.assign(1, '0');  // not = "0": GCC 12 -O2 reports a false -Wrestrict there
    } else if (uint64_t(n) > m_nMax) {
        m_nValue = m_nMax;
        m_strDec = FormatDec(m_nMax);
    } else {
        m_nValue = uint32_t(n);
        m_strDec = std::string(strText);
    }
    m_strHex = FormatHex(m_nValue);
}

void CInputBoxLogic::OnHexChanged(std::string_view strText, size_t& nCaret) {
    std::string strClean;
    strClean.reserve(strText.size());
    const size_t nOldCaret = nCaret;
    for (size_t i = 0; i < strText.size(); ++i) {
        char c = strText[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (HexDigit(c) >= 0) {
            strClean += c;
        } else if (i < nOldCaret && nCaret > 0) {
            --nCaret;
        }
    }
    const uint64_t n = ParseHex(strClean);
    m_bOver = n > m_nMax;
    if (n > m_nMax) {
        m_nValue = m_nMax;
        m_strHex = FormatHex(m_nMax);
    } else {
        m_nValue = uint32_t(n);
        m_strHex = std::move(strClean);
    }
    if (nCaret > m_strHex.size()) nCaret = m_strHex.size();
    m_strDec = FormatDec(m_nValue);
}
