#include "runlog/timestamp.h"

#include <algorithm>

#include <charconv>

#include <time.h>

namespace twin {

const std::string_view MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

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

char* TwoDigits(char* out, unsigned n) {
  if (n < 10) *out++ = '0';
  return std::to_chars(out, out + 10, n).ptr;
}

char* PutTimestamp(char* out, const ClockReading& clock) {
  // A month outside 1-12 never comes from the clock; it is shown as "???" rather than read
  // past the table.
  std::string_view month =
      clock.month >= 1 && clock.month <= 12 ? MonthNames[clock.month - 1] : "???";
  char* p = std::to_chars(out, out + 6, clock.day).ptr;
  *p++ = ' ';
  p = std::copy(month.begin(), month.end(), p);
  *p++ = ' ';
  p = TwoDigits(p, clock.hour);
  *p++ = ':';
  p = TwoDigits(p, clock.minute);
  *p++ = ':';
  return TwoDigits(p, clock.second);
}

std::string Timestamp(const ClockReading& clock) {
  char text[TimestampCapacity];
  return std::string(text, PutTimestamp(text, clock));
}

}  // namespace twin
