#pragma once
// The clock reading and its formats. ReadClock is the only call here that touches the system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twin {

struct ClockReading {
  std::uint16_t year = 0, month = 1, day = 1, dayOfWeek = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

/// Local date and time from one reading of the system clock, so the two always belong together.
ClockReading ReadClock();

extern const std::string_view MonthNames[12];

/// Writes n in decimal at `out`, with a 0 in front when that is one digit (0 -> "00", 7 -> "07",
/// 100 -> "100"), and returns the end. Room for 11 bytes.
char* TwoDigits(char* out, unsigned n);

/// "5 Jan 09:07:03": day without fill, month name, hours, minutes and seconds in TwoDigits.
std::string Timestamp(const ClockReading& clock);

/// The most bytes a Timestamp takes, whatever the reading holds.
constexpr std::size_t TimestampCapacity = 32;

/// Timestamp written at `out`, which has room for TimestampCapacity bytes; returns the end.
char* PutTimestamp(char* out, const ClockReading& clock);

}  // namespace twin
