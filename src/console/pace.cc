/*
 * Limits output by a byte credit that refills at the line's rate, and spaces updates by an
 * interval that grows when writes fall short. A caller asks UpdateDue before an update and
 * Allowance before a write, then reports to Wrote, which spends the credit and sets the next
 * start.
 */
#include "console/pace.h"

namespace twin {
namespace {

constexpr long long NanosecondsPerSecond = 1'000'000'000;
constexpr long long DepthNanoseconds = 20'000'000;
constexpr double LeastDepth = 32;

double Depth(const FramePace& pace) {
  // At 960 bytes a second this gives 19.2, so the floor of 32 applies; at 11,520 it gives 230.4.
  const double depth = static_cast<double>(pace.rate) * DepthNanoseconds / NanosecondsPerSecond;
  return depth > LeastDepth ? depth : LeastDepth;
}

}  // namespace

long long BytesPerSecond(long long baud) {
  if (baud <= 0 || baud == 38400) return 0;
  return baud / 10;
}

FramePace StartPace(long long rate, long long now) {
  FramePace pace;
  pace.rate = rate;
  pace.nextFrame = now;
  pace.creditAt = now;
  pace.credit = rate > 0 ? Depth(pace) : 0;
  return pace;
}

bool UpdateDue(const FramePace& pace, long long now, long long queued) {
  return now >= pace.nextFrame && queued <= 0;
}

std::size_t Allowance(FramePace& pace, long long now) {
  if (pace.rate <= 0) return static_cast<std::size_t>(-1);
  if (now > pace.creditAt) {
    pace.credit += static_cast<double>(pace.rate) * static_cast<double>(now - pace.creditAt) /
                   NanosecondsPerSecond;
    const double depth = Depth(pace);
    if (pace.credit > depth) pace.credit = depth;
    pace.creditAt = now;
  }
  // The fraction stays in the credit, so frequent calls on a slow line lose nothing.
  return pace.credit >= 1 ? static_cast<std::size_t>(pace.credit) : 0;
}

void Wrote(FramePace& pace, long long now, std::size_t offered, std::size_t taken, bool done) {
  if (pace.rate > 0) pace.credit -= static_cast<double>(taken);
  if (taken < offered) {
    // Kept until the update is done, so later whole writes of the same update don't reset the
    // interval.
    pace.waited = true;
    pace.interval = pace.interval * 2 < MaxFrameNanoseconds ? pace.interval * 2 : MaxFrameNanoseconds;
  }
  if (!done) return;
  if (!pace.waited) pace.interval = MinFrameNanoseconds;
  pace.waited = false;
  pace.nextFrame = now + pace.interval;
}

}  // namespace twin
