#pragma once
// Dialog templates built in memory (extended templates), so the windows need no dialog
// resources: the main window, the number box, the about box and the progress window.
#include <windows.h>

#include <string>
#include <vector>

class CDlgTemplate {
public:
    // Size in dialog units; the font is "Microsoft YaHei UI", which has the Chinese texts.
    CDlgTemplate(const std::wstring& strCaption, DWORD dwStyle, short cx, short cy, WORD nPoints = 9);

    // A control: a class name ("BUTTON", "EDIT", "STATIC", WC_LISTVIEWW, ...), its text and place.
    void Add(int nId, const wchar_t* pClass, const std::wstring& strText, DWORD dwStyle, short x, short y, short cx,
             short cy, DWORD dwExStyle = 0);

    // The finished template, valid while this object lives and no control is added.
    LPCDLGTEMPLATEW Get();

private:
    void Word(WORD w) { m_data.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const std::wstring& s);
    void AlignDword() {
        if (m_data.size() % 2) Word(0);
    }

    std::vector<WORD> m_data;
    size_t m_nCountAt = 0;
    WORD m_nCount = 0;
};

// The UTF-16 of a UTF-8 text and back (the program's texts are UTF-8).
std::wstring ZOLT_W(const std::string& strText);
std::string ZOLT_U8(const std::wstring& strText);
