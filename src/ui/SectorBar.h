#pragma once
// The bar of the open image's sectors under the list: files, folders, the area in front of the
// root and the free runs side by side, the selected rows' extents highlighted, a legend below
// and a tooltip naming what lies under the mouse. Sectors are binned to pixel columns once per
// change or resize, so a paint costs the same for a 1.8 GB image as for a small one.
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "tool/ZOLT_ImageLayout.h"

class QPainter;

class CSectorBar : public QWidget {
    Q_OBJECT
public:
    explicit CSectorBar(QWidget* pParent = nullptr);

    void SetLayout(ImageLayout layout);
    // No layout: an empty bar, with the reason when there is one.
    void Clear(const QString& strWhy = {});
    // The extents of these image paths are highlighted, and for folders everything below them.
    void SetHighlight(const std::vector<std::string>& paths);

    const ImageLayout& Layout() const { return m_layout; }
    const QString& Reason() const { return m_strWhy; }
    // The columns inside the frame, in widget coordinates.
    QRect BarRect() const;
    // The column (widget x) that draws sector nLba; -1 without a layout or past its end.
    int XOfSector(uint32_t nLba) const;
    // What the tooltip says at widget x; empty outside the bar or without a layout.
    QString ToolTipAt(int x) const;

    static QColor KindColour(ExtentKind kind);
    static QColor SelectedColour();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    struct Column {
        double share[4] = {};  // by ExtentKind, in columns (a fully covered column sums to 1)
        double selected = 0;
    };
    bool IsHighlighted(const ImageExtent& e) const;
    std::vector<Column> Bin(int nWidth) const;
    // The strip of columns and the runs of highlighted columns, rebuilt when stale.
    void Rebuild();
    void PaintLegend(QPainter& p) const;

    ImageLayout m_layout;
    std::set<std::string, std::less<>> m_highlight;
    QString m_strWhy;
    QImage m_strip;
    std::vector<std::pair<int, int>> m_marks;  // first and last column of each highlighted run
    bool m_bStale = true;
};
