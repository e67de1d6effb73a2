#include "scan/report.h"

#include <gtest/gtest.h>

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
  for (const Cell& cell : ConsoleScreen().cells[row - 1]) text += static_cast<char>(cell.ch);
  return text;
}

std::string RowColors(int row) {
  std::string colors;
  for (const Cell& cell : ConsoleScreen().cells[row - 1])
    colors += "0123456789abcdef"[cell.attr & 0x0F];
  return colors;
}

TEST(ReportMatch, ScreenLinesInTheirColoursThenTheLogLine) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  RunLog log;
  OpenRunLog(log);
  SetWindow(1, 10, 80, 20);
  ClearWindow();
  ReportMatch(log, "USER ONE", "123-4567", "USER TWO", "123-4567");
  ReportMatch(log, "ABCDEFGHIJKLMNOPQRSTUVW", "555-123-45-67", "USER THREE", "555-123-45-67");

  EXPECT_EQ("! - USER ONE                 (123-4567)  -> USER TWO                 (123-4567) ",
            RowText(10));
  EXPECT_EQ("c777" "ffffffffffffffffffffffff" "77" "55555555" "777" "333"
            "eeeeeeeeeeeeeeeeeeeeeeee" "77" "99999999" "7",
            RowColors(10).substr(0, 79));
  EXPECT_EQ("! - ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE               (555-123)",
            RowText(11).substr(0, 76));
  EXPECT_EQ(1, CursorColumn());
  EXPECT_EQ(3, CursorRow());  // inside the scan area, after the two lines
  CloseRunLog(log);

  std::string logged = testing::ReadFile("twin10ms.log");
  EXPECT_NE(std::string::npos,
            logged.find(" TWIN  Found: USER ONE                 (123-4567)  -> USER TWO"
                        "                 (123-4567)\r\n"));
  EXPECT_NE(std::string::npos,
            logged.find(" TWIN  Found: ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE"
                        "               (555-123)\r\n"));
}

}  // namespace
}  // namespace twin
