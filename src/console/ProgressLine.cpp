#include "console/ProgressLine.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

constexpr double kShowAfter = 0.5;
constexpr double kRedrawEvery = 0.1;

std::string FormatSize(double dBytes) {
    char sz[32];
    if (dBytes < 1024.0 * 1024.0)
        std::snprintf(sz, sizeof sz, "%.1f KiB", dBytes / 1024.0);
    else if (dBytes < 1024.0 * 1024.0 * 1024.0)
        std::snprintf(sz, sizeof sz, "%.1f MiB", dBytes / (1024.0 * 1024.0));
    else
        std::snprintf(sz, sizeof sz, "%.2f GiB", dBytes / (1024.0 * 1024.0 * 1024.0));
    return sz;
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CProgressLine::CProgressLine(std::ostream& os, bool bEnabled, Clock clock)
    : m_os(os), m_bEnabled(bEnabled), m_clock(clock ? std::move(clock) : Clock(SteadySeconds)) {}

std::string CProgressLine::Format(uint64_t nDone, uint64_t nTotal, double dSeconds) {
    const double dRate = dSeconds > 0 ? double(nDone) / dSeconds : 0.0;
    return FormatSize(double(nDone)) + " / " + FormatSize(double(nTotal)) + "  " + FormatSize(dRate) + "/s";
}

void CProgressLine::Start() {
    if (m_bEnabled) m_dStart = m_clock();
}

void CProgressLine::Update(uint64_t nDone, uint64_t nTotal) {
    if (!m_bEnabled) return;
    const double dNow = m_clock();
    if (m_dStart < 0) m_dStart = dNow;
    if (dNow - m_dStart < kShowAfter) return;
    if (m_dLastDraw >= 0 && dNow - m_dLastDraw < kRedrawEvery && nDone < nTotal) return;
    m_dLastDraw = dNow;
    std::string strLine = Format(nDone, nTotal, dNow - m_dStart);
    const size_t nWidth = strLine.size();
    // Blanks cover what a longer previous line left behind.
    if (nWidth < m_nShownWidth) strLine.append(m_nShownWidth - nWidth, ' ');
    m_os << '\r' << strLine << std::flush;
    if (nWidth > m_nShownWidth) m_nShownWidth = nWidth;
}

void CProgressLine::Finish() {
    if (m_nShownWidth > 0) m_os << '\r' << std::string(m_nShownWidth, ' ') << '\r' << std::flush;
    m_nShownWidth = 0;
    m_dStart = -1;
    m_dLastDraw = -1;
}
