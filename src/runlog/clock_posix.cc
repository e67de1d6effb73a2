// The clock: one reading of the system clock, converted to local time.
#include <time.h>

#include "runlog/timestamp.h"

namespace twin {

namespace {

// A scan reads the clock for every report: the local date and time are converted once per second
// of the system clock and reused within it. Every second is a reading the clock can give (-1 is
// one second before the epoch), so "nothing converted yet" is a flag of its own.
bool converted = false;
time_t convertedSecond = 0;
ClockReading reading;
// The last reading of the system clock, kept beside its conversion.
struct timespec now;

// The reading's date and time for a new second; within a second only the hundredths change.
[[gnu::noinline]] void Convert(time_t second) {
  struct tm local = {};
  local.tm_mday = 1;  // stays a valid date should the conversion ever fail
  ::localtime_r(&second, &local);
  converted = true;
  convertedSecond = second;
  reading.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  reading.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  reading.day = static_cast<std::uint16_t>(local.tm_mday);
  reading.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  reading.hour = static_cast<std::uint16_t>(local.tm_hour);
  reading.minute = static_cast<std::uint16_t>(local.tm_min);
  reading.second = static_cast<std::uint16_t>(local.tm_sec);
}

}  // namespace

ClockReading ReadClock() {
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!converted || now.tv_sec != convertedSecond) Convert(now.tv_sec);
  // tv_nsec is below 10^9: an unsigned division, which is a multiply.
  reading.hundredths = static_cast<std::uint16_t>(static_cast<std::uint32_t>(now.tv_nsec) /
                                                  10'000'000u);
  return reading;
}

ClockMoment ReadClockMoment() {
  struct timespec moment;
  ::clock_gettime(CLOCK_REALTIME, &moment);
  return {static_cast<std::int64_t>(moment.tv_sec), static_cast<std::uint32_t>(moment.tv_nsec)};
}

ClockReading ReadingAt(ClockMoment moment) {
  const auto second = static_cast<time_t>(moment.seconds);
  if (!converted || second != convertedSecond) Convert(second);
  ClockReading at = reading;
  at.hundredths = static_cast<std::uint16_t>(moment.nanoseconds / 10'000'000u);
  return at;
}

}  // namespace twin
