#include "runlog/timestamp.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <utility>
#include <time.h>

#include "harness/clock_at.h"

namespace twin {
namespace {

TEST(TwoDigits, OneDigitGetsAZeroAndNothingIsCut) {
  struct Case {
    unsigned n;
    const char* text;
  } cases[] = {{0, "00"}, {7, "07"}, {10, "10"}, {59, "59"}, {100, "100"}, {65535, "65535"}};
  for (const Case& c : cases) {
    char text[12];
    EXPECT_EQ(c.text, std::string(text, TwoDigits(text, c.n))) << c.n;
  }
}

using testing::ClockAt;

TEST(Timestamp, DayWithoutFillThenMonthAndTime) {
  struct Case {
    ClockReading clock;
    const char* text;
  } cases[] = {
      {ClockAt(1, 2, 0, 0, 5), "1 Feb 00:00:05"},
      {ClockAt(5, 1, 9, 7, 3), "5 Jan 09:07:03"},
      {ClockAt(15, 1, 9, 7, 3), "15 Jan 09:07:03"},
      {ClockAt(25, 12, 23, 59, 0), "25 Dec 23:59:00"},
      {ClockAt(5, 3, 14, 7, 9), "5 Mar 14:07:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Timestamp(c.clock));
}

TEST(Timestamp, EachMonthByItsName) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::uint16_t month = 1; month <= 12; ++month)
    EXPECT_EQ(std::string("9 ") + names[month - 1] + " 12:00:00", Timestamp(ClockAt(9, month, 12, 0, 0)));
}

// Date and time to the second: year, month, day, day of the week, hour, minute, second.
std::array<int, 7> DateAndTime(const ClockReading& r) {
  return {r.year, r.month, r.day, r.dayOfWeek, r.hour, r.minute, r.second};
}
std::array<int, 7> DateAndTime(const struct tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
}

TEST(ReadClock, DateAndTimeOfOneLocalReading) {
  // Repeated until no second boundary falls between the reading and the reference. The
  // reference is the precise clock the reading takes: time() may follow a coarser one that lags
  // it by a tick, and so name the second before the reading's.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    const time_t before = now();
    ClockReading reading = ReadClock();
    if (now() != before) continue;
    struct tm local = {};
#ifdef _WIN32
    ASSERT_EQ(0, ::localtime_s(&local, &before));
#else
    ASSERT_NE(nullptr, ::localtime_r(&before, &local));
#endif
    EXPECT_EQ(DateAndTime(local), DateAndTime(reading));
    EXPECT_LT(reading.hundredths, 100);
    return;
  }
  FAIL() << "the clock crossed a second at every attempt";
}

// A moment converted later gives its own date and time: the same as a reading then, and a day
// and an hour earlier the local time of then, with the hundredths from its nanoseconds.
TEST(ReadingAt, TheLocalDateAndTimeOfTheMomentTaken) {
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    const time_t before = now();
    const ClockMoment moment = ReadClockMoment();
    const ClockReading reading = ReadClock();
    if (now() != before) continue;
    const ClockReading later = ReadingAt(moment);
    EXPECT_EQ(DateAndTime(reading), DateAndTime(later));
    EXPECT_LE(later.hundredths, reading.hundredths);

    constexpr int Earlier = 25 * 3600;
    const time_t then = before - Earlier;
    struct tm local = {};
#ifdef _WIN32
    ASSERT_EQ(0, ::localtime_s(&local, &then));
#else
    ASSERT_NE(nullptr, ::localtime_r(&then, &local));
#endif
    for (const auto& [nanoseconds, hundredths] : {std::pair{0u, 0}, {9'999'999u, 0},
                                                  {10'000'000u, 1}, {999'999'999u, 99}}) {
      const ClockReading old = ReadingAt({moment.seconds - Earlier, nanoseconds});
      EXPECT_EQ(DateAndTime(local), DateAndTime(old));
      EXPECT_EQ(hundredths, old.hundredths) << nanoseconds;
    }
    return;
  }
  FAIL() << "the clock crossed a second at every attempt";
}

}  // namespace
}  // namespace twin
