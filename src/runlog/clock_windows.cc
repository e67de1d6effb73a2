// The clock: one reading of the system's local time, which gives the date and the time together.
#include <windows.h>

#include "runlog/timestamp.h"

namespace twin {

ClockReading ReadClock() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  ClockReading reading;
  reading.year = local.wYear;
  reading.month = local.wMonth;
  reading.day = local.wDay;
  reading.dayOfWeek = local.wDayOfWeek;
  reading.hour = local.wHour;
  reading.minute = local.wMinute;
  reading.second = local.wSecond;
  reading.hundredths = static_cast<std::uint16_t>(local.wMilliseconds / 10);
  return reading;
}

}  // namespace twin
