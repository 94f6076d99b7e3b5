/*
 * Draws the sectors of a disc image as a strip of coloured pixel columns, with marks over the
 * highlighted runs and a legend. The setters and a resize only store state and set m_bStale; the
 * next paintEvent() calls Rebuild(), which lets Bin() spread the extents over the columns and
 * PartHeights() turn a column's shares into pixels. Plain repaints reuse m_strip and m_marks.
 * Tooltips do not use the strip: they go back from the mouse position to m_layout, whose extents
 * must be sorted by first sector.
 */
#include "ui/SectorBar.h"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/UiTexts.h"

namespace {

constexpr int kMarkHeight = 7;  // the band above the bar that points at highlighted runs
constexpr int kBarHeight = 20;
constexpr int kLegendGap = 4;
// Must equal the length of Column::share, which PartHeights() takes by reference as an array of
// this size.
constexpr int kKinds = 4;
// Drawn from the bottom of a column up.
constexpr ExtentKind kStackOrder[kKinds] = {ExtentKind::kFile, ExtentKind::kFolder, ExtentKind::kSystem,
                                            ExtentKind::kFree};
const QColor kUncovered(190, 190, 190);  // sectors no extent holds (none in a sound image)

int KindIndex(ExtentKind k) { return int(k); }

// Integer heights of a column's parts summing to the covered height; a part that is there
// gets at least one pixel, so a lone folder sector among files still shows.
void PartHeights(const double (&share)[kKinds], int nHeight, int (&out)[kKinds]) {
    double total = 0;
    for (double s : share) total += s;
    // Half a column covered at height 20 gives 10 pixels; the rest keeps the grey that Rebuild()
    // filled in. A total above 1, from rounding or overlap, counts as 1.
    const int nCovered = std::clamp(int(std::lround(std::min(total, 1.0) * nHeight)), 0, nHeight);
    int sum = 0, largest = 0;
    for (int i = 0; i < kKinds; ++i) {
        const double s = share[KindIndex(kStackOrder[i])];
        out[i] = s > 0 ? std::max(1, int(std::lround(s / std::max(total, 1.0) * nHeight))) : 0;
        sum += out[i];
        if (out[i] > out[largest]) largest = i;
    }
    // Rounding and the one-pixel minimum can miss the covered height, and the tallest part takes
    // up the difference. At height 20, shares 0.97, 0.01 and 0.02 give 19, 1 and 1, and the 19
    // drops to 18.
    out[largest] = std::max(0, out[largest] - (sum - nCovered));
}

QString DisplayPath(const std::string& strPath) { return QString::fromUtf8(strPath.data(), qsizetype(strPath.size())); }

}  // namespace

CSectorBar::CSectorBar(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("sectorBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor CSectorBar::KindColour(ExtentKind kind) {
    switch (kind) {
    case ExtentKind::kSystem: return QColor(112, 112, 124);
    case ExtentKind::kFolder: return QColor(232, 168, 36);
    case ExtentKind::kFile: return QColor(52, 116, 196);
    case ExtentKind::kFree: return QColor(252, 252, 252);
    }
    return kUncovered;
}

QColor CSectorBar::SelectedColour() { return QColor(214, 40, 40); }

QSize CSectorBar::sizeHint() const {
    return QSize(400, kMarkHeight + kBarHeight + 2 + kLegendGap + fontMetrics().height());
}
QSize CSectorBar::minimumSizeHint() const { return QSize(100, sizeHint().height()); }

// One pixel is left free on each side and above for the frame that paintEvent() draws around the
// strip.
QRect CSectorBar::BarRect() const { return QRect(1, kMarkHeight + 1, std::max(0, width() - 2), kBarHeight); }

void CSectorBar::SetLayout(ImageLayout layout) {
    m_layout = std::move(layout);
    m_strWhy.clear();
    // Several changes before the next paint cost one Rebuild(). The highlight set is kept, so a
    // caller with a new layout must set its own paths.
    m_bStale = true;
    update();
}

void CSectorBar::Clear(const QString& strWhy) {
    m_layout = {};
    m_strWhy = strWhy;
    m_bStale = true;
    update();
}

void CSectorBar::SetHighlight(const std::vector<std::string>& paths) {
    std::set<std::string, std::less<>> next(paths.begin(), paths.end());
    if (next == m_highlight) return;
    m_highlight = std::move(next);
    m_bStale = true;
    update();
}

bool CSectorBar::IsHighlighted(const ImageExtent& e) const {
    if (m_highlight.empty() || e.strPath.empty()) return false;
    // The path itself or a folder above it.
    const std::string_view path = e.strPath;
    // For "/PSP_GAME/SYSDIR/A" this tries "/PSP_GAME" and "/PSP_GAME/SYSDIR", cutting only at
    // slashes so that "/PSP" does not match. std::less<> lets the set search by string_view
    // without building strings.
    for (size_t n = path.find('/', 1); n != std::string_view::npos; n = path.find('/', n + 1))
        if (m_highlight.count(path.substr(0, n))) return true;
    return m_highlight.count(path) != 0;
}

// Gives each column the part of its width that each extent covers. With 200 sectors on 100
// columns, 4 sectors from LBA 3 span 1.5 to 3.5 and add 0.5, 1 and 0.5 to columns 1, 2 and 3.
std::vector<CSectorBar::Column> CSectorBar::Bin(int nWidth) const {
    std::vector<Column> cols(size_t(std::max(nWidth, 0)));
    const uint64_t nTotal = m_layout.nTotal;
    if (cols.empty() || nTotal == 0) return cols;
    const double scale = double(nWidth) / double(nTotal);
    for (const ImageExtent& e : m_layout.extents) {
        if (e.nLba >= nTotal) continue;
        const double a = double(e.nLba) * scale;
        // The sum is made in 64 bits so it cannot wrap, and the end is cut at the image size.
        const double b = double(std::min<uint64_t>(uint64_t(e.nLba) + e.nCount, nTotal)) * scale;
        const bool bLit = IsHighlighted(e);
        for (int x = int(a); x < nWidth && x < b; ++x) {
            const double part = std::min(b, x + 1.0) - std::max(a, double(x));
            Column& c = cols[size_t(x)];
            c.share[KindIndex(e.kind)] += part;
            if (bLit) c.selected += part;
        }
    }
    return cols;
}

void CSectorBar::Rebuild() {
    m_bStale = false;
    m_marks.clear();
    const QRect bar = BarRect();
    if (bar.width() <= 0 || m_layout.nTotal == 0) {
        // A null strip is what sends paintEvent() to the branch for an empty bar.
        m_strip = QImage();
        return;
    }
    const std::vector<Column> cols = Bin(bar.width());
    m_strip = QImage(bar.width(), bar.height(), QImage::Format_RGB32);
    m_strip.fill(kUncovered);
    for (int x = 0; x < bar.width(); ++x) {
        const Column& c = cols[size_t(x)];
        if (c.selected > 0) {
            // However small, a highlighted extent takes its whole column.
            for (int y = 0; y < bar.height(); ++y) m_strip.setPixel(x, y, SelectedColour().rgb());
            // Neighbouring lit columns join into one run: 4, 5 and 6 become {4, 6}, while a later
            // 9 starts {9, 9}.
            if (!m_marks.empty() && m_marks.back().second == x - 1)
                m_marks.back().second = x;
            else
                m_marks.push_back({x, x});
            continue;
        }
        int heights[kKinds];
        PartHeights(c.share, bar.height(), heights);
        // Filling starts at the bottom row, so an uncovered remainder shows as grey at the top.
        int y = bar.height();
        for (int i = 0; i < kKinds; ++i) {
            const QRgb rgb = KindColour(kStackOrder[i]).rgb();
            for (int n = 0; n < heights[i] && y > 0; ++n) m_strip.setPixel(x, --y, rgb);
        }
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
    // Qt draws the outline one pixel wider and higher than the rectangle given, so it lands around
    // the strip and not on it.
    p.drawRect(bar.adjusted(-1, -1, 0, 0));
    if (!m_strip.isNull()) {
        p.drawImage(bar.topLeft(), m_strip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SelectedColour());
        // Over each highlighted run a mark as wide as the run and wider at the top, so a run of one
        // column is still seen.
        for (const auto& [first, last] : m_marks) {
            // The last column's right edge is one past its index. With the bar at 1, run {4, 6} is
            // 5 to 8 at the foot and 1 to 12 at the top.
            const double l = bar.left() + first, r = bar.left() + last + 1.0;
            const QPointF shape[4] = {{l - 4, 0}, {r + 4, 0}, {r, kMarkHeight - 0.5}, {l, kMarkHeight - 0.5}};
            p.drawPolygon(shape, 4);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.fillRect(bar, palette().color(QPalette::Window));
        if (!m_strWhy.isEmpty()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(m_strWhy, Qt::ElideRight, bar.width() - 8));
        }
    }
    PaintLegend(p);
}

void CSectorBar::PaintLegend(QPainter& p) const {
    const struct {
        QColor colour;
        const char* pText;
    } items[] = {
        {KindColour(ExtentKind::kFile), "文件"},          {KindColour(ExtentKind::kFolder), "文件夹"},
        {KindColour(ExtentKind::kSystem), "系统区"}, {KindColour(ExtentKind::kFree), "空闲"},
        {SelectedColour(), "选中项"},
    };
    const QFontMetrics fm = fontMetrics();
    const int top = BarRect().bottom() + 1 + kLegendGap;
    const int box = fm.ascent() - 2;
    int x = 1;
    for (const auto& item : items) {
        const QString text = QString::fromUtf8(item.pText);
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(item.colour);
        p.drawRect(QRect(x, top + (fm.height() - box) / 2, box, box));
        x += box + 4;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x, top, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + 14;
    }
}

int CSectorBar::XOfSector(uint32_t nLba) const {
    const QRect bar = BarRect();
    if (m_layout.nTotal == 0 || nLba >= m_layout.nTotal || bar.width() <= 0) return -1;
    // The product needs 64 bits. With 200 sectors on 100 columns from x = 1, sector 51 gives 25
    // and so x = 26.
    return bar.left() + int(uint64_t(nLba) * uint64_t(bar.width()) / m_layout.nTotal);
}

QString CSectorBar::ToolTipAt(int x) const {
    const QRect bar = BarRect();
    const uint64_t nTotal = m_layout.nTotal;
    if (nTotal == 0 || x < bar.left() || x > bar.right()) return {};
    const uint64_t c = uint64_t(x - bar.left()), w = uint64_t(bar.width());
    // The sectors this column draws, and the one under the mouse (the column's middle).
    const uint64_t s0 = c * nTotal / w;
    // With more columns than sectors both bounds can fall on the same sector; the range still
    // holds at least one. For 1000 sectors on 300 columns, column 10 covers 33 to 35.
    const uint64_t s1 = std::max(s0 + 1, (c + 1) * nTotal / w);
    const uint32_t s = uint32_t(std::min(nTotal - 1, uint64_t((double(c) + 0.5) * double(nTotal) / double(w))));
    const ImageExtent* e = m_layout.At(s);
    if (!e) return QString::fromStdString(ZOLT_Format("LBA %u", s));
    QString text;
    switch (e->kind) {
    case ExtentKind::kFile: text = QStringLiteral("文件 ") + DisplayPath(e->strPath); break;
    case ExtentKind::kFolder: text = QStringLiteral("文件夹 ") + DisplayPath(e->strPath); break;
    case ExtentKind::kSystem: text = QStringLiteral("系统区 (卷描述符、路径表)"); break;
    case ExtentKind::kFree: text = QStringLiteral("空闲"); break;
    }
    text += QString::fromStdString(
        ZOLT_Format("\nLBA %u - %u (%u 个LBA)", e->nLba, uint32_t(e->nLba + e->nCount - 1), e->nCount));
    // Parts of a column too narrow to point at one by one.
    const auto first = std::upper_bound(m_layout.extents.begin(), m_layout.extents.end(), uint32_t(s0),
                                        [](uint32_t n, const ImageExtent& x) { return n < x.nLba; });
    // first is the extent starting after s0 and last the one starting at s1 or later, so the
    // distance counts starts inside the column, and one is added for what lies at s0. Starts at 0,
    // 33, 34 and 40 with s0 = 33 and s1 = 36 give 2.
    const auto last = std::lower_bound(m_layout.extents.begin(), m_layout.extents.end(), s1,
                                       [](const ImageExtent& x, uint64_t n) { return x.nLba < n; });
    const long nParts = long(last - first) + 1;
    if (nParts > 1)
        text += QString::fromStdString(
            ZOLT_Format("\n这一像素含 %u 个LBA, 共 %ld 段", uint32_t(s1 - s0), nParts));
    return text;
}

bool CSectorBar::event(QEvent* pEvent) {
    if (pEvent->type() != QEvent::ToolTip) return QWidget::event(pEvent);
    auto* pHelp = static_cast<QHelpEvent*>(pEvent);
    // The marks and the frame above and below the bar answer too, with the column under them.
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
