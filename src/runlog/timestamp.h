#pragma once
// The clock reading and its formats. ReadClock, ReadClockMoment and ReadingAt are the only calls
// here that touch the system.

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

/// A reading of the system clock not yet turned into local date and time, for a time that is
/// written later: a run that ends before never converts it, nor loads the time zone for it.
struct ClockMoment {
  std::int64_t seconds = 0;        ///< of the system's own epoch
  std::uint32_t nanoseconds = 0;   ///< within that second
};

/// The system clock now.
ClockMoment ReadClockMoment();

/// `moment` in local date and time, as ReadClock would have given it then.
ClockReading ReadingAt(ClockMoment moment);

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
