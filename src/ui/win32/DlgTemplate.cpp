/*
 * Writes an extended dialog template into a growing array of 16-bit words: the constructor lays
 * down header, caption and font, each Add appends one control, and Get hands out the buffer for
 * the dialog functions. The order of the writes is the format itself, so no field can be moved or
 * dropped.
 */
#include "ui/win32/DlgTemplate.h"

#include "file/ZOLT_WinText.h"

std::wstring ZOLT_W(const std::string& strText) { return ZOLT_TextToWide(strText); }
std::string ZOLT_U8(const std::wstring& strText) { return ZOLT_WideToText(strText); }

CDlgTemplate::CDlgTemplate(const std::wstring& strCaption, DWORD dwStyle, short cx, short cy, WORD nPoints) {
    Word(1);       // version
    Word(0xFFFF);  // extended template
    Dword(0);      // help id
    Dword(0);      // extended style
    Dword(dwStyle | DS_SETFONT);
    m_nCountAt = m_data.size();
    Word(0);  // control count, filled in by Add
    Word(0);
    Word(0);
    Word(WORD(cx));
    Word(WORD(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(strCaption);
    Word(nPoints);
    Word(FW_NORMAL);
    Word(MAKEWORD(FALSE, DEFAULT_CHARSET));
    Text(L"Microsoft YaHei UI");
}

void CDlgTemplate::Text(const std::wstring& s) {
    for (wchar_t c : s) Word(WORD(c));
    Word(0);
}

void CDlgTemplate::Add(int nId, const wchar_t* pClass, const std::wstring& strText, DWORD dwStyle, short x, short y,
                       short cx, short cy, DWORD dwExStyle) {
    // A control record must start on a 32-bit boundary, so an odd number of words gets one zero
    // word more.
    AlignDword();
    Dword(0);  // help id
    Dword(dwExStyle);
    Dword(dwStyle | WS_CHILD | WS_VISIBLE);
    Word(WORD(x));
    Word(WORD(y));
    Word(WORD(cx));
    Word(WORD(cy));
    Dword(DWORD(nId));
    Text(pClass);
    Text(strText);
    Word(0);  // no creation data
    // Reached by index, as a pointer would dangle once m_data grows.
    m_data[m_nCountAt] = ++m_nCount;
}

LPCDLGTEMPLATEW CDlgTemplate::Get() {
    AlignDword();
    return reinterpret_cast<LPCDLGTEMPLATEW>(m_data.data());
}
