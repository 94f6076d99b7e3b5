#include "console/LineEndFilter.h"

CLineEndFilter::CLineEndFilter(std::ostream& os) : m_os(os), m_pInner(os.rdbuf()) { m_os.rdbuf(this); }

CLineEndFilter::~CLineEndFilter() {
    // A "\r" with nothing behind it (a progress line's last return) goes out as it is.
    if (m_bHeldCr) (void)m_pInner->sputc('\r');
    (void)m_pInner->pubsync();
    m_os.rdbuf(m_pInner);
}

bool CLineEndFilter::Put(char c) {
    if (m_bHeldCr) {
        m_bHeldCr = false;
        if (c != '\n' && m_pInner->sputc('\r') == traits_type::eof()) return false;
    }
    if (c == '\r') {
        m_bHeldCr = true;
        return true;
    }
    return m_pInner->sputc(c) != traits_type::eof();
}

CLineEndFilter::int_type CLineEndFilter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return Put(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

std::streamsize CLineEndFilter::xsputn(const char* p, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i)
        if (!Put(p[i])) return i;
    return n;
}

int CLineEndFilter::sync() { return m_pInner->pubsync(); }
