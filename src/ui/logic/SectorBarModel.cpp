#include "ui/logic/SectorBarModel.h"

#include <algorithm>
#include <cmath>

#include "file/ZOLT_Lang.h"
#include "ui/logic/UiTexts.h"

void CSectorBarModel::SetLayout(ImageLayout layout) {
    m_layout = std::move(layout);
    m_strWhy.clear();
}

void CSectorBarModel::Clear(const std::string& strWhy) {
    m_layout = {};
    m_strWhy = strWhy;
}

bool CSectorBarModel::SetHighlight(const std::vector<std::string>& paths) {
    std::set<std::string, std::less<>> next(paths.begin(), paths.end());
    if (next == m_highlight) return false;
    m_highlight = std::move(next);
    return true;
}

uint32_t CSectorBarModel::KindRgb(ExtentKind kind) {
    switch (kind) {
    case ExtentKind::kSystem: return 0x70707C;
    case ExtentKind::kFolder: return 0xE8A824;
    case ExtentKind::kFile: return 0x3474C4;
    case ExtentKind::kFree: return 0xFCFCFC;
    }
    return kUncoveredRgb;
}

std::vector<CSectorBarModel::LegendItem> CSectorBarModel::Legend() {
    return {{KindRgb(ExtentKind::kFile), ZT("文件")},
            {KindRgb(ExtentKind::kFolder), ZT("文件夹")},
            {KindRgb(ExtentKind::kSystem), ZT("系统区")},
            {KindRgb(ExtentKind::kFree), ZT("空闲")},
            {SelectedRgb(), ZT("选中项")}};
}

void CSectorBarModel::PartHeights(const double (&share)[kKinds], int nHeight, int (&out)[kKinds]) {
    double total = 0;
    for (double s : share) total += s;
    const int nCovered = std::clamp(int(std::lround(std::min(total, 1.0) * nHeight)), 0, nHeight);
    int sum = 0, largest = 0;
    for (int i = 0; i < kKinds; ++i) {
        const double s = share[int(kStackOrder[i])];
        out[i] = s > 0 ? std::max(1, int(std::lround(s / std::max(total, 1.0) * nHeight))) : 0;
        sum += out[i];
        if (out[i] > out[largest]) largest = i;
    }
    out[largest] = std::max(0, out[largest] - (sum - nCovered));
}

bool CSectorBarModel::IsHighlighted(const ImageExtent& e) const {
    if (m_highlight.empty() || e.strPath.empty()) return false;
    // The path itself or a folder above it.
    const std::string_view path = e.strPath;
    for (size_t n = path.find('/', 1); n != std::string_view::npos; n = path.find('/', n + 1))
        if (m_highlight.count(path.substr(0, n))) return true;
    return m_highlight.count(path) != 0;
}

std::vector<CSectorBarModel::Column> CSectorBarModel::Bin(int nWidth) const {
    std::vector<Column> cols(size_t(std::max(nWidth, 0)));
    const uint64_t nTotal = m_layout.nTotal;
    if (cols.empty() || nTotal == 0) return cols;
    const double scale = double(nWidth) / double(nTotal);
    for (const ImageExtent& e : m_layout.extents) {
        if (e.nLba >= nTotal) continue;
        const double a = double(e.nLba) * scale;
        const double b = double(std::min<uint64_t>(uint64_t(e.nLba) + e.nCount, nTotal)) * scale;
        const bool bLit = IsHighlighted(e);
        for (int x = int(a); x < nWidth && x < b; ++x) {
            const double part = std::min(b, x + 1.0) - std::max(a, double(x));
            Column& c = cols[size_t(x)];
            c.share[int(e.kind)] += part;
            if (bLit) c.selected += part;
        }
    }
    return cols;
}

CSectorBarModel::Strip CSectorBarModel::Render(int nWidth, int nHeight) const {
    Strip strip;
    if (nWidth <= 0 || nHeight <= 0 || m_layout.nTotal == 0) return strip;
    strip.nWidth = nWidth;
    strip.nHeight = nHeight;
    strip.pixels.assign(size_t(nWidth) * size_t(nHeight), kUncoveredRgb);
    const auto put = [&](int x, int y, uint32_t rgb) { strip.pixels[size_t(y) * size_t(nWidth) + size_t(x)] = rgb; };
    const std::vector<Column> cols = Bin(nWidth);
    for (int x = 0; x < nWidth; ++x) {
        const Column& c = cols[size_t(x)];
        if (c.selected > 0) {
            // However small, a highlighted extent takes its whole column.
            for (int y = 0; y < nHeight; ++y) put(x, y, SelectedRgb());
            if (!strip.marks.empty() && strip.marks.back().second == x - 1)
                strip.marks.back().second = x;
            else
                strip.marks.push_back({x, x});
            continue;
        }
        int heights[kKinds];
        PartHeights(c.share, nHeight, heights);
        int y = nHeight;
        for (int i = 0; i < kKinds; ++i)
            for (int n = 0; n < heights[i] && y > 0; ++n) put(x, --y, KindRgb(kStackOrder[i]));
    }
    return strip;
}

int CSectorBarModel::ColumnOfSector(uint32_t nLba, int nWidth) const {
    if (m_layout.nTotal == 0 || nLba >= m_layout.nTotal || nWidth <= 0) return -1;
    return int(uint64_t(nLba) * uint64_t(nWidth) / m_layout.nTotal);
}

std::string CSectorBarModel::ToolTipAt(int nColumn, int nWidth) const {
    const uint64_t nTotal = m_layout.nTotal;
    if (nTotal == 0 || nColumn < 0 || nColumn >= nWidth) return {};
    const uint64_t c = uint64_t(nColumn), w = uint64_t(nWidth);
    // The sectors this column draws, and the one under the mouse (the column's middle).
    const uint64_t s0 = c * nTotal / w;
    const uint64_t s1 = std::max(s0 + 1, (c + 1) * nTotal / w);
    const uint32_t s = uint32_t(std::min(nTotal - 1, uint64_t((double(c) + 0.5) * double(nTotal) / double(w))));
    const ImageExtent* e = m_layout.At(s);
    if (!e) return ZOLT_Format("LBA %u", s);
    std::string text;
    switch (e->kind) {
    case ExtentKind::kFile: text = ZT("文件 ") + e->strPath; break;
    case ExtentKind::kFolder: text = ZT("文件夹 ") + e->strPath; break;
    case ExtentKind::kSystem: text = ZT("系统区 (卷描述符、路径表)"); break;
    case ExtentKind::kFree: text = ZT("空闲"); break;
    }
    text += ZOLT_Format(ZT("\nLBA %u - %u (%u 个LBA)"), e->nLba, uint32_t(e->nLba + e->nCount - 1), e->nCount);
    // Parts of a column too narrow to point at one by one.
    const auto first = std::upper_bound(m_layout.extents.begin(), m_layout.extents.end(), uint32_t(s0),
                                        [](uint32_t n, const ImageExtent& x) { return n < x.nLba; });
    const auto last = std::lower_bound(m_layout.extents.begin(), m_layout.extents.end(), s1,
                                       [](const ImageExtent& x, uint64_t n) { return x.nLba < n; });
    const long nParts = long(last - first) + 1;
    if (nParts > 1) text += ZOLT_Format(ZT("\n这一像素含 %u 个LBA, 共 %ld 段"), uint32_t(s1 - s0), nParts);
    return text;
}
