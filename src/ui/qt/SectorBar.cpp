#include "ui/qt/SectorBar.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int kMarkHeight = CSectorBarModel::kMarkHeight;
constexpr int kBarHeight = CSectorBarModel::kBarHeight;
constexpr int kLegendGap = CSectorBarModel::kLegendGap;

QColor Rgb(uint32_t rgb) { return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)); }

}  // namespace

CSectorBar::CSectorBar(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("sectorBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor CSectorBar::KindColour(ExtentKind kind) { return Rgb(CSectorBarModel::KindRgb(kind)); }
QColor CSectorBar::SelectedColour() { return Rgb(CSectorBarModel::SelectedRgb()); }

QSize CSectorBar::sizeHint() const {
    return QSize(400, kMarkHeight + kBarHeight + 2 + kLegendGap + fontMetrics().height());
}
QSize CSectorBar::minimumSizeHint() const { return QSize(100, sizeHint().height()); }

QRect CSectorBar::BarRect() const { return QRect(1, kMarkHeight + 1, std::max(0, width() - 2), kBarHeight); }

void CSectorBar::SetLayout(ImageLayout layout) {
    m_model.SetLayout(std::move(layout));
    m_bStale = true;
    update();
}

void CSectorBar::Clear(const QString& strWhy) {
    m_model.Clear(strWhy.toStdString());
    m_bStale = true;
    update();
}

void CSectorBar::SetHighlight(const std::vector<std::string>& paths) {
    if (!m_model.SetHighlight(paths)) return;
    m_bStale = true;
    update();
}

void CSectorBar::Rebuild() {
    m_bStale = false;
    const QRect bar = BarRect();
    CSectorBarModel::Strip strip = m_model.Render(bar.width(), bar.height());
    m_marks = std::move(strip.marks);
    if (strip.pixels.empty()) {
        m_strip = QImage();
        return;
    }
    m_strip = QImage(strip.nWidth, strip.nHeight, QImage::Format_RGB32);
    for (int y = 0; y < strip.nHeight; ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(m_strip.scanLine(y));
        for (int x = 0; x < strip.nWidth; ++x) pLine[x] = 0xFF000000u | strip.pixels[size_t(y) * size_t(strip.nWidth) + size_t(x)];
    }
}

void CSectorBar::resizeEvent(QResizeEvent* pEvent) {
    m_bStale = true;
    QWidget::resizeEvent(pEvent);
}

void CSectorBar::paintEvent(QPaintEvent*) {
    if (m_bStale) Rebuild();
    QPainter p(this);
    const QRect bar = BarRect();
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bar.adjusted(-1, -1, 0, 0));
    if (!m_strip.isNull()) {
        p.drawImage(bar.topLeft(), m_strip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SelectedColour());
        // Over each highlighted run a mark as wide as the run and wider at the top, so a run of one
        // column is still seen.
        for (const auto& [first, last] : m_marks) {
            const double l = bar.left() + first, r = bar.left() + last + 1.0;
            const QPointF shape[4] = {{l - 4, 0}, {r + 4, 0}, {r, kMarkHeight - 0.5}, {l, kMarkHeight - 0.5}};
            p.drawPolygon(shape, 4);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.fillRect(bar, palette().color(QPalette::Window));
        if (!m_model.Reason().empty()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(Reason(), Qt::ElideRight, bar.width() - 8));
        }
    }
    PaintLegend(p);
}

void CSectorBar::PaintLegend(QPainter& p) const {
    const QFontMetrics fm = fontMetrics();
    const int top = BarRect().bottom() + 1 + kLegendGap;
    const int box = fm.ascent() - 2;
    int x = 1;
    for (const CSectorBarModel::LegendItem& item : CSectorBarModel::Legend()) {
        const QString text = QString::fromUtf8(item.pText);
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(Rgb(item.rgb));
        p.drawRect(QRect(x, top + (fm.height() - box) / 2, box, box));
        x += box + 4;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x, top, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + 14;
    }
}

int CSectorBar::XOfSector(uint32_t nLba) const {
    const QRect bar = BarRect();
    const int nColumn = m_model.ColumnOfSector(nLba, bar.width());
    return nColumn < 0 ? -1 : bar.left() + nColumn;
}

QString CSectorBar::ToolTipAt(int x) const {
    const QRect bar = BarRect();
    return QString::fromStdString(m_model.ToolTipAt(x - bar.left(), bar.width()));
}

bool CSectorBar::event(QEvent* pEvent) {
    if (pEvent->type() != QEvent::ToolTip) return QWidget::event(pEvent);
    auto* pHelp = static_cast<QHelpEvent*>(pEvent);
    const QRect bar = BarRect().adjusted(0, -kMarkHeight - 1, 0, 1);
    const QString text = bar.contains(pHelp->pos()) ? ToolTipAt(pHelp->pos().x()) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        pEvent->ignore();
    } else {
        QToolTip::showText(pHelp->globalPos(), text, this);
    }
    return true;
}
