#pragma once
// One self-erasing progress line on a terminal: bytes done, total and rate. It appears only
// once an operation has run for half a second, so quick commands print nothing extra.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class CProgressLine {
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // Disabled lines never write. Without a clock the steady clock is used.
    CProgressLine(std::ostream& os, bool bEnabled, Clock clock = {});

    // Starts the half-second delay now (otherwise the first Update starts it).
    void Start();
    // Called with the bytes done and the total; redraws at most ten times a second.
    void Update(uint64_t nDone, uint64_t nTotal);
    // Erases the line if it was shown, and restarts the half-second delay for the next operation.
    void Finish();
    bool IsShown() const { return m_nShownWidth > 0; }

    // "12.5 MiB / 100.0 MiB  25.0 MiB/s" (sizes below 1 MiB in KiB).
    static std::string Format(uint64_t nDone, uint64_t nTotal, double dSeconds);

private:
    std::ostream& m_os;
    bool m_bEnabled;
    Clock m_clock;
    double m_dStart = -1;
    double m_dLastDraw = -1;
    size_t m_nShownWidth = 0;
};
