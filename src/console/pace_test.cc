#include "console/pace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace twin {
namespace {

constexpr long long Ms = 1'000'000;

TEST(PaceTest, RateFromTheReportedSpeed) {
  const struct {
    long long baud, rate;
  } cases[] = {{0, 0}, {38400, 0}, {300, 30}, {9600, 960}, {19200, 1920}, {115200, 11520}};
  for (const auto& c : cases) EXPECT_EQ(c.rate, BytesPerSecond(c.baud)) << c.baud;
}

// A line that takes 960 bytes a second, and updates of 1,500 bytes sent a piece at every look
// (every 10 ms, as the scan looks): the queue the terminal holds never passes 20 ms of the line
// plus one piece, and what goes out keeps to the line's pace.
TEST(PaceTest, AThrottledLineIsSentNoFasterThanItTakes) {
  for (const long long rate : {960LL, 11520LL}) {
    FramePace pace = StartPace(rate, 0);
    double queued = 0, most = 0;
    long long sent = 0, updates = 0;
    std::size_t left = 0;
    for (long long now = 0; now <= 10'000 * Ms; now += 10 * Ms) {
      queued = std::max(0.0, queued - static_cast<double>(rate) * 10 / 1000);
      if (left == 0 && UpdateDue(pace, now, 0)) {
        left = 1500;
        ++updates;
      }
      if (left == 0) continue;
      const std::size_t n = std::min(left, Allowance(pace, now));
      left -= n;
      sent += static_cast<long long>(n);
      queued += static_cast<double>(n);
      most = std::max(most, queued);
      Wrote(pace, now, n, n, left == 0);
    }
    const double line = static_cast<double>(rate);
    const double depth = std::max(32.0, line * 0.02);  // 20 ms of the line, 32 bytes at least
    EXPECT_LE(most, depth + line * 0.01) << rate;
    EXPECT_LE(static_cast<double>(sent), line * 10.01 + depth) << rate;  // 10 s and the first look
    EXPECT_GE(sent, rate * 10 * 9 / 10) << rate << ": the line is kept busy";
    EXPECT_GE(updates, rate * 10 * 9 / 10 / 1500) << rate;
  }
}

TEST(PaceTest, UnknownRateSendsWholeUpdatesAHundredASecond) {
  FramePace pace = StartPace(0, 0);
  int updates = 0;
  for (long long now = 0; now < 1000 * Ms; now += Ms) {
    if (!UpdateDue(pace, now, 0)) continue;
    ASSERT_GE(Allowance(pace, now), 100'000u);
    Wrote(pace, now, 1500, 1500, true);
    ++updates;
  }
  EXPECT_GE(updates, 90);
  EXPECT_LE(updates, 101);
}

// Writes the terminal cannot take whole lengthen the interval, up to its bound; an update that
// goes out whole brings it back. An output queue not yet drained holds the next update back.
TEST(PaceTest, WaitingWritesLengthenTheIntervalAndAFullQueueHoldsTheNext) {
  FramePace pace = StartPace(0, 0);
  long long now = 0;
  for (int k = 0; k < 10; ++k) Wrote(pace, now, 1500, 0, false);
  EXPECT_EQ(MaxFrameNanoseconds, pace.interval);
  Wrote(pace, now, 1500, 1500, true);
  EXPECT_FALSE(UpdateDue(pace, now + MaxFrameNanoseconds - 1, 0));
  EXPECT_TRUE(UpdateDue(pace, now + MaxFrameNanoseconds, 0));
  EXPECT_FALSE(UpdateDue(pace, now + MaxFrameNanoseconds, 40)) << "the queue has not drained";
  now += MaxFrameNanoseconds;
  Wrote(pace, now, 1500, 1500, true);
  EXPECT_EQ(MinFrameNanoseconds, pace.interval);
}

// After a pause the line's credit is its depth (20 ms of it, 32 bytes at least), not what the
// whole pause would have sent; spent, nothing goes until a byte's time has passed.
TEST(PaceTest, APauseBanksNoMoreThanTheDepth) {
  for (const long long rate : {960LL, 11520LL}) {
    FramePace pace = StartPace(rate, 0);
    const std::size_t depth = static_cast<std::size_t>(std::max(32LL, rate / 50));
    long long now = 10'000 * Ms;
    EXPECT_EQ(depth, Allowance(pace, now)) << rate;
    Wrote(pace, now, depth, depth, false);
    EXPECT_EQ(0u, Allowance(pace, now)) << rate;
    now += 1'000'000'000 / rate / 2;
    EXPECT_EQ(0u, Allowance(pace, now)) << rate << ": half a byte's time";
    now += 1'000'000'000 / rate;
    EXPECT_EQ(1u, Allowance(pace, now)) << rate << ": a byte and a half's time";
  }
}

}  // namespace
}  // namespace twin
