// The clock: one reading of the system's local time, which gives the date and the time together.
#include <windows.h>

#include "runlog/timestamp.h"

namespace twin {

namespace {

// The system clock's unit: 100 ns, from 1601 on.
constexpr std::uint64_t TicksPerSecond = 10'000'000;

ClockReading ReadingOf(const SYSTEMTIME& local) {
  ClockReading reading;
  reading.year = local.wYear;
  reading.month = local.wMonth;
  reading.day = local.wDay;
  reading.dayOfWeek = local.wDayOfWeek;
  reading.hour = local.wHour;
  reading.minute = local.wMinute;
  reading.second = local.wSecond;
  // Whole hundredths, rounded down: 987 ms gives 98, so the value stays within 0 to 99.
  reading.hundredths = static_cast<std::uint16_t>(local.wMilliseconds / 10);
  return reading;
}

}  // namespace

ClockReading ReadClock() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return ReadingOf(local);
}

ClockMoment ReadClockMoment() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // The seconds count from 1601, not from the POSIX epoch, so a moment has meaning only to
  // ReadingAt here. 25,000,003 ticks give 2 s and 500,000,300 ns.
  return {static_cast<std::int64_t>(ticks / TicksPerSecond),
          static_cast<std::uint32_t>(ticks % TicksPerSecond * 100)};
}

ClockReading ReadingAt(ClockMoment moment) {
  // Undoes ReadClockMoment's split without loss, as its nanoseconds are multiples of 100: 2 s and
  // 500,000,300 ns give 25,000,003 ticks again.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(moment.seconds) * TicksPerSecond + moment.nanoseconds / 100;
  const FILETIME at = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  // The null zone means the system's current one. Should either conversion fail, the present local
  // time fills `local`, which would otherwise be read unset.
  if (!::FileTimeToSystemTime(&at, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    ::GetLocalTime(&local);
  return ReadingOf(local);
}

}  // namespace twin
