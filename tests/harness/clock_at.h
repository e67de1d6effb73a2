#pragma once
// A clock reading of a chosen moment, for tests that format or log it.

#include <cstdint>

#include "runlog/timestamp.h"

namespace twin::testing {

/// The reading of day.month at hour:minute:second; the year and the hundredths, which are never
/// written, hold values that would show if they were.
inline ClockReading ClockAt(std::uint16_t day, std::uint16_t month, std::uint16_t hour,
                            std::uint16_t minute, std::uint16_t second) {
  ClockReading clock;
  clock.year = 2024;
  clock.month = month;
  clock.day = day;
  clock.hour = hour;
  clock.minute = minute;
  clock.second = second;
  clock.hundredths = 99;
  return clock;
}

}  // namespace twin::testing
