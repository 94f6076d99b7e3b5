// The progress line with a hand-driven clock: silent for the first half second, redrawn in
// place, erased when the operation ends.
#include <gtest/gtest.h>

#include <sstream>

#include "console/ProgressLine.h"

namespace {

struct Clocked {
    double now = 100.0;
    std::ostringstream os;
    CProgressLine line{os, true, [this] { return now; }};
};

TEST(ProgressLine, SilentForTheFirstHalfSecond) {
    Clocked c;
    c.line.Update(0, 1000);
    c.now += 0.4;
    c.line.Update(500, 1000);
    EXPECT_EQ(c.os.str(), "");
    c.line.Finish();
    EXPECT_EQ(c.os.str(), "") << "nothing to erase";
}

TEST(ProgressLine, DrawsInPlaceAndErasesWhatItDrew) {
    Clocked c;
    c.line.Update(0, 4u << 20);
    c.now += 1.0;
    c.line.Update(2u << 20, 4u << 20);
    const std::string first = "\r2.0 MiB / 4.0 MiB  2.0 MiB/s";
    EXPECT_EQ(c.os.str(), first);
    // Within a tenth of a second nothing is redrawn; the final count always is.
    c.now += 0.05;
    c.line.Update(3u << 20, 4u << 20);
    EXPECT_EQ(c.os.str(), first);
    c.line.Update(4u << 20, 4u << 20);
    const std::string second = "\r4.0 MiB / 4.0 MiB  3.8 MiB/s";
    EXPECT_EQ(c.os.str(), first + second);
    c.line.Finish();
    EXPECT_EQ(c.os.str(), first + second + "\r" + std::string(second.size() - 1, ' ') + "\r");
    EXPECT_FALSE(c.line.IsShown());
}

TEST(ProgressLine, ShorterLinesCoverTheLongerOne) {
    Clocked c;
    c.line.Update(0, 1);
    c.now += 1.0;
    c.line.Update(900u << 20, 1000u << 20);  // MiB figures
    const size_t wide = c.os.str().size() - 1;
    c.os.str("");
    c.now += 1.0;
    c.line.Update(1000, 1000u << 20);  // a KiB figure: shorter text, padded to the old width
    EXPECT_EQ(c.os.str().size() - 1, wide) << c.os.str();
}

// Start() begins the delay when the operation begins, not at its first report.
TEST(ProgressLine, StartBeginsTheDelay) {
    Clocked c;
    c.line.Start();
    c.now += 0.7;
    c.line.Update(1024, 2048);
    EXPECT_EQ(c.os.str(), "\r1.0 KiB / 2.0 KiB  1.4 KiB/s");
}

TEST(ProgressLine, DisabledNeverWrites) {
    std::ostringstream os;
    double now = 0;
    CProgressLine line(os, false, [&now] { return now; });
    line.Update(0, 10);
    now = 5;
    line.Update(5, 10);
    line.Finish();
    EXPECT_EQ(os.str(), "");
}

TEST(ProgressLine, FormatPicksUnits) {
    EXPECT_EQ(CProgressLine::Format(512, 1024, 1.0), "0.5 KiB / 1.0 KiB  0.5 KiB/s");
    EXPECT_EQ(CProgressLine::Format(3ull << 30, 6ull << 30, 2.0), "3.00 GiB / 6.00 GiB  1.50 GiB/s");
    EXPECT_EQ(CProgressLine::Format(0, 0, 0.0), "0.0 KiB / 0.0 KiB  0.0 KiB/s");
}

}  // namespace
