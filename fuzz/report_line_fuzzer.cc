// Arbitrary names and keys through the match report: the printed widths of PadName and FitKey,
// and the run log's match line, which must be one whole line (CR LF at its end and nowhere
// else, no control byte in it) with every name and key at its column. Also Timestamp of any
// clock reading the system can give.
#include <fuzzer/FuzzedDataProvider.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fileio/checked_io.h"
#include "memory_files.h"
#include "runlog/run_log.h"
#include "runlog/timestamp.h"
#include "scan/report.h"
#include "testkit/single_report.h"
#include "userbase/phone_key.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::size_t NameWidth(std::size_t size) { return size < 23 ? 24 : size; }
std::size_t KeyWidth(std::size_t size) { return size <= 8 ? 8 : 7; }

// The text printed for `value` in a column of `width`: its bytes as far as they go, then blanks.
void RequirePrinted(std::string_view printed, std::string_view value, std::size_t width,
                    bool controlsShownAsMark, const char* what) {
  Require(printed.size() == width, what);
  for (std::size_t i = 0; i < width; ++i) {
    char want = i < value.size() ? value[i] : ' ';
    if (controlsShownAsMark && IsControl(static_cast<unsigned char>(want))) want = '?';
    Require(printed[i] == want, what);
  }
}

bool TwoDigitField(std::string_view s, std::size_t at, unsigned limit) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  return static_cast<unsigned>((s[at] - '0') * 10 + (s[at + 1] - '0')) <= limit;
}

void CheckTimestamp(const twin::ClockReading& clock) {
  const std::string t = twin::Timestamp(clock);
  const std::string day = std::to_string(clock.day);
  Require(t.starts_with(day + " "), "timestamp: day without fill");
  std::string_view rest = std::string_view(t).substr(day.size() + 1);
  Require(rest.size() == 12 && rest.substr(0, 3) == twin::MonthNames[clock.month - 1] &&
              rest[3] == ' ' && rest[6] == ':' && rest[9] == ':',
          "timestamp: month name and time");
  Require(TwoDigitField(rest, 4, 23) && TwoDigitField(rest, 7, 59) && TwoDigitField(rest, 10, 60),
          "timestamp: two digits each");
}

// The run log, one of the fuzz build's memory files (memory_files.h), open for the whole
// fuzzing and emptied before each report.
int LogFile() {
  static const int fd = twin::OpenChecked(twin::RunLogName, twin::OpenMode::AppendOrCreate);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  twin::ClockReading clock;
  clock.day = in.ConsumeIntegralInRange<std::uint16_t>(1, 31);
  clock.month = in.ConsumeIntegralInRange<std::uint16_t>(1, 12);
  clock.hour = in.ConsumeIntegralInRange<std::uint16_t>(0, 23);
  clock.minute = in.ConsumeIntegralInRange<std::uint16_t>(0, 59);
  clock.second = in.ConsumeIntegralInRange<std::uint16_t>(0, 60);  // a leap second
  CheckTimestamp(clock);

  const std::string outerName = in.ConsumeRandomLengthString(twin::NameSize);
  const std::string innerName = in.ConsumeRandomLengthString(twin::NameSize);
  const std::string outerKey = in.ConsumeRandomLengthString(twin::PhoneSize);
  const std::string innerKey =
      in.ConsumeBool() ? outerKey : in.ConsumeRandomLengthString(twin::PhoneSize);

  for (const std::string* name : {&outerName, &innerName})
    RequirePrinted(twin::PadName(*name).View(), *name, NameWidth(name->size()), false, "PadName");
  for (const std::string* key : {&outerKey, &innerKey})
    RequirePrinted(twin::FitKey(*key).View(), *key, KeyWidth(key->size()), false, "FitKey");

  const int fd = LogFile();
  twin::memory_files::PutFile(twin::RunLogName, "");
  twin::RunLog log;
  log.fd = fd;
  const std::string before = twin::Timestamp(twin::ReadClock());
  twin::testing::ReportMatch(log, outerName, outerKey, innerName, innerKey);
  const std::string after = twin::Timestamp(twin::ReadClock());
  const std::string line = *twin::memory_files::FindFile(twin::RunLogName);

  Require(line.ends_with("\r\n"), "the line ends with CR LF");
  for (std::size_t i = 0; i + 2 < line.size(); ++i)
    Require(!IsControl(static_cast<unsigned char>(line[i])), "no control byte before CR LF");

  // The report reads the clock itself: its time lies between the two readings around it.
  std::string head = "! " + before + " TWIN  Found: ";
  if (!line.starts_with(head)) head = "! " + after + " TWIN  Found: ";
  Require(line.starts_with(head), "the event head");
  std::string_view rest = std::string_view(line).substr(head.size());
  auto take = [&](std::size_t width) {
    Require(rest.size() >= width, "the line is long enough");
    std::string_view piece = rest.substr(0, width);
    rest.remove_prefix(width);
    return piece;
  };
  auto literal = [&](std::string_view text) {
    Require(take(text.size()) == text, "a fixed piece");
  };
  RequirePrinted(take(NameWidth(outerName.size())), outerName, NameWidth(outerName.size()), true,
                 "outer name");
  literal(" (");
  RequirePrinted(take(KeyWidth(innerKey.size())), innerKey, KeyWidth(innerKey.size()), true,
                 "inner key");
  literal(")  -> ");
  RequirePrinted(take(NameWidth(innerName.size())), innerName, NameWidth(innerName.size()), true,
                 "inner name");
  literal(" (");
  RequirePrinted(take(KeyWidth(outerKey.size())), outerKey, KeyWidth(outerKey.size()), true,
                 "outer key");
  literal(")\r\n");
  Require(rest.empty(), "nothing after the line");
  return 0;
}
