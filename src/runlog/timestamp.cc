#include "runlog/timestamp.h"

#include <algorithm>
#include <charconv>

namespace twin {

const std::string_view MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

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
