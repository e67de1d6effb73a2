#include "scan/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "support/fixtures.h"

namespace twin {
namespace {

TEST(ReportFormat, PadNameWidths) {
  struct Case {
    std::size_t length, width;
  } cases[] = {{0, 24}, {1, 24}, {22, 24}, {23, 23}, {24, 24}, {36, 36}};
  for (const Case& c : cases) {
    std::string name(c.length, 'N');
    std::string printed(PadName(name).View());
    EXPECT_EQ(c.width, printed.size()) << "length " << c.length;
    EXPECT_EQ(name, printed.substr(0, c.length));
    EXPECT_EQ(std::string(c.width - c.length, ' '), printed.substr(c.length));
  }
}

TEST(ReportFormat, FitKeyWidths) {
  struct Case {
    std::string key, printed;
  } cases[] = {
      {"", "        "},
      {"12345", "12345   "},
      {"1234567", "1234567 "},
      {"123-4567", "123-4567"},
      {"123-45 67", "123-45 "},
      {"555-123-45-67", "555-123"},
      {"ABCDEFGHIJKLMNO", "ABCDEFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, FitKey(c.key).View()) << c.key;
}

}  // namespace
}  // namespace twin

namespace twin {
namespace {

// The text and the colour digits (hex) of one screen row.
std::string RowText(int row) {
  std::string text;
  for (unsigned char ch : Row(ConsoleScreen(), row).ch) text += static_cast<char>(ch);
  return text;
}

std::string RowColors(int row) {
  std::string colors;
  for (unsigned char attr : Row(ConsoleScreen(), row).attr)
    colors += "0123456789abcdef"[attr & 0x0F];
  return colors;
}

// Two reports drawn on the process-wide console into a fresh scan area, and their log lines.
// Returns what differs from the expected screen rows, cursor and log lines; empty when all is as
// it must be.
std::string TwoReportsDiffer() {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  RunLog log;
  OpenRunLog(log);
  SetWindow(1, 10, 80, 20);
  ClearWindow();
  ReportMatch(log, "USER ONE", "123-4567", "USER TWO", "123-4567");
  ReportMatch(log, "ABCDEFGHIJKLMNOPQRSTUVW", "555-123-45-67", "USER THREE", "555-123-45-67");
  const int column = CursorColumn(), row = CursorRow();
  CloseRunLog(log);
  const std::string logged = testing::ReadFile("twin10ms.log");

  std::string differences;
  auto expect = [&](const char* what, const std::string& want, const std::string& got) {
    if (want != got)
      differences += std::string(what) + ":\n  want [" + want + "]\n  got  [" + got + "]\n";
  };
  expect("row 10",
         "! - USER ONE                 (123-4567)  -> USER TWO                 (123-4567) ",
         RowText(10));
  expect("row 10 colours",
         "c777" "ffffffffffffffffffffffff" "77" "55555555" "777" "333"
         "eeeeeeeeeeeeeeeeeeeeeeee" "77" "99999999" "7",
         RowColors(10).substr(0, 79));
  expect("row 11", "! - ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE               (555-123)",
         RowText(11).substr(0, 76));
  // Inside the scan area, after the two lines.
  expect("cursor", "1,3", std::to_string(column) + "," + std::to_string(row));
  for (const char* line : {" TWIN  Found: USER ONE                 (123-4567)  -> USER TWO"
                           "                 (123-4567)\r\n",
                           " TWIN  Found: ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE"
                           "               (555-123)\r\n"}) {
    if (logged.find(line) == std::string::npos) expect("log line", line, logged);
  }
  return differences;
}

// The console is the whole test binary's, and a test before this one may have left it in any
// state: the reports run in a fresh copy of the binary (a threadsafe death test starts it anew),
// which ends with 0 when all is as it must be and otherwise prints what differs.
TEST(ReportMatch, ScreenLinesInTheirColoursThenTheLogLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string differences = TwoReportsDiffer();
        std::fputs(differences.c_str(), stderr);
        std::_Exit(differences.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace twin
