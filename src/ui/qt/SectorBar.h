#pragma once
// The bar of the open image's sectors under the list, painted from CSectorBarModel (binning,
// highlight and tooltips live there), with a legend below and a tooltip naming what lies under
// the mouse.
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "ui/logic/SectorBarModel.h"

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

    const ImageLayout& Layout() const { return m_model.Layout(); }
    QString Reason() const { return QString::fromStdString(m_model.Reason()); }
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
    void Rebuild();
    void PaintLegend(QPainter& p) const;

    CSectorBarModel m_model;
    QImage m_strip;
    std::vector<std::pair<int, int>> m_marks;  // first and last column of each highlighted run
    bool m_bStale = true;
};
