#pragma once
// The bar of sectors painted with GDI from CSectorBarModel, its legend below, and a tooltip
// naming what lies under the mouse.
#include <windows.h>

#include <string>
#include <vector>

#include "ui/logic/SectorBarModel.h"

class CWin32SectorBar {
public:
    // Registers the window class once and creates the bar as a child of hParent.
    HWND Create(HWND hParent, int nId);
    HWND Handle() const { return m_hWnd; }

    void SetLayout(const ImageLayout* pLayout, const std::string& strWhy);
    void SetHighlight(const std::vector<std::string>& paths);
    const CSectorBarModel& Model() const { return m_model; }
    // Height the bar needs with its legend, for a font of nFontHeight pixels.
    static int Height(int nFontHeight) {
        return CSectorBarModel::kMarkHeight + CSectorBarModel::kBarHeight + 2 + CSectorBarModel::kLegendGap +
               nFontHeight;
    }
    // The columns inside the frame, in client pixels.
    RECT BarRect() const;
    // What the tooltip says at client x.
    std::string ToolTipAt(int x) const;

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void Paint(HDC hdc);
    void Invalidate() { InvalidateRect(m_hWnd, nullptr, FALSE); }

    HWND m_hWnd = nullptr;
    HWND m_hTip = nullptr;
    CSectorBarModel m_model;
    int m_nTipColumn = -1;
    std::wstring m_strTip;
};
