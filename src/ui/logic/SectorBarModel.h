#pragma once
// The bar of the open image's sectors, without any toolkit: files, folders, the area in front
// of the root and the free runs binned to pixel columns, the selected rows' extents
// highlighted, and what a column's tooltip says. Each view paints the strip this renders and
// its legend. Sectors are binned once per change or width, so a paint costs the same for a
// 1.8 GB image as for a small one.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tool/ZOLT_ImageLayout.h"

class CSectorBarModel {
public:
    static constexpr int kKinds = 4;
    static constexpr int kMarkHeight = 7;  // the band above the bar that points at highlighted runs
    static constexpr int kBarHeight = 20;
    static constexpr int kLegendGap = 4;
    // Drawn from the bottom of a column up.
    static constexpr ExtentKind kStackOrder[kKinds] = {ExtentKind::kFile, ExtentKind::kFolder, ExtentKind::kSystem,
                                                       ExtentKind::kFree};
    static constexpr uint32_t kUncoveredRgb = 0xBEBEBE;  // sectors no extent holds (none in a sound image)

    struct Column {
        double share[kKinds] = {};  // by ExtentKind, in columns (a fully covered column sums to 1)
        double selected = 0;
    };
    // Pixels of the bar, row by row, 0xRRGGBB, and the first and last column of each highlighted run.
    struct Strip {
        int nWidth = 0;
        int nHeight = 0;
        std::vector<uint32_t> pixels;
        std::vector<std::pair<int, int>> marks;
    };
    struct LegendItem {
        uint32_t rgb;
        const char* pText;
    };

    void SetLayout(ImageLayout layout);
    // No layout: an empty bar, with the reason when there is one.
    void Clear(const std::string& strWhy = {});
    // The extents of these image paths are highlighted, and for folders everything below them.
    // False when nothing changed.
    bool SetHighlight(const std::vector<std::string>& paths);

    const ImageLayout& Layout() const { return m_layout; }
    const std::string& Reason() const { return m_strWhy; }

    std::vector<Column> Bin(int nWidth) const;
    Strip Render(int nWidth, int nHeight) const;
    // The column that draws sector nLba; -1 without a layout or past its end.
    int ColumnOfSector(uint32_t nLba, int nWidth) const;
    // What the tooltip says over column nColumn of nWidth; empty outside or without a layout.
    std::string ToolTipAt(int nColumn, int nWidth) const;

    static uint32_t KindRgb(ExtentKind kind);
    static uint32_t SelectedRgb() { return 0xD62828; }
    static std::vector<LegendItem> Legend();
    // Integer heights of a column's parts (in kStackOrder) summing to the covered height; a part
    // that is there gets at least one pixel, so a lone folder sector among files still shows.
    static void PartHeights(const double (&share)[kKinds], int nHeight, int (&out)[kKinds]);

private:
    bool IsHighlighted(const ImageExtent& e) const;

    ImageLayout m_layout;
    std::set<std::string, std::less<>> m_highlight;
    std::string m_strWhy;
};
