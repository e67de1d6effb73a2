#include "scan/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/screen.h"
#include "harness/fixtures.h"
#include "testkit/single_report.h"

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

// The text and the colour digits (hex) of one screen row.
std::string RowText(const Screen& s, int row) {
  std::string text;
  for (unsigned char ch : Row(s, row).ch) text += static_cast<char>(ch);
  return text;
}

std::string RowColors(const Screen& s, int row) {
  std::string colors;
  for (unsigned char attr : Row(s, row).attr) colors += "0123456789abcdef"[attr & 0x0F];
  return colors;
}

// Two reports in a fresh scan area: their screen rows in their colours, the cursor after them,
// and their log lines.
TEST(ReportMatch, ScreenLinesInTheirColoursThenTheLogLine) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  RunLog log;
  OpenRunLog(log);
  // On the run's console, not started: the reports change its screen and reach no terminal.
  SetWindow(1, 10, 80, 20);
  ClearWindow();
  testing::ReportMatch(log, "USER ONE", "123-4567", "USER TWO", "123-4567");
  testing::ReportMatch(log, "ABCDEFGHIJKLMNOPQRSTUVW", "555-123-45-67", "USER THREE", "555-123-45-67");
  CloseRunLog(log);
  const Screen& screen = ConsoleScreen();
  EXPECT_EQ("! - USER ONE                 (123-4567)  -> USER TWO                 (123-4567) ",
            RowText(screen, 10));
  EXPECT_EQ("c777" "ffffffffffffffffffffffff" "77" "55555555" "777" "333"
            "eeeeeeeeeeeeeeeeeeeeeeee" "77" "99999999" "7",
            RowColors(screen, 10).substr(0, 79));
  EXPECT_EQ("! - ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE               (555-123)",
            RowText(screen, 11).substr(0, 76));
  // Inside the scan area, after the two lines.
  EXPECT_EQ(1, CursorColumn());
  EXPECT_EQ(3, CursorRow());
  const std::string logged = testing::ReadFile("twin10ms.log");
  for (const char* line : {" TWIN  Found: USER ONE                 (123-4567)  -> USER TWO"
                           "                 (123-4567)\r\n",
                           " TWIN  Found: ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER THREE"
                           "               (555-123)\r\n"})
    EXPECT_NE(std::string::npos, logged.find(line)) << logged;
}

// Reports whose fields hold acting or control bytes, or whose line is longer than the row, on
// lines prepared once for their outer record: each screen line is the line of its items written
// as text, and each log line has its control bytes as "?".
TEST(ReportMatch, HostileAndLongFieldsTakeTheGeneralPath) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  struct Case {
    std::string name, key;
  } cases[] = {
      {"PLAIN", "123-4567"},
      {"EVIL\r\nNAME\x1B[2J\x07\x08", "12\t4567"},
      {std::string(36, 'L'), "123-45678"},
  };
  // The log's form of a field: each control byte as "?".
  auto logged = [](std::string_view field) {
    std::string out(field);
    for (char& c : out)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
  };
  for (const Case& outer : cases) {
    ReportLine line;
    PrepareReport(line, Printed(outer.name, outer.key));
    for (const Case& inner : cases) {
      const std::string what = outer.name + " with " + inner.name;
      RunLog log;
      OpenRunLog(log);
      const PrintedFields printed = Printed(inner.name, inner.key);
      PatchReport(line, printed);
      // The line as cells on the run's console (not started), and as text on a screen of its
      // own, both from the same cleared window.
      Screen asText;
      SetTextColor(asText, LightGray);
      SetWindow(asText, 1, 10, 80, 20);
      ClearWindow(asText);
      SetTextColor(LightGray);
      SetWindow(1, 10, 80, 20);
      ClearWindow();
      WriteCellLine(line.row);
      const Screen& asCells = ConsoleScreen();
      const PrintedField outerName = PadName(outer.name), innerKey = FitKey(inner.key),
                         innerName = PadName(inner.name), outerKey = FitKey(outer.key);
      // The items as statements of their own, from the layout (whose texts and colours the
      // test above holds to the screen's), the fields in their places.
      const std::string_view fields[ReportItems] = {
          {}, {}, outerName.View(), {}, innerKey.View(), {}, {}, innerName.View(), {},
          outerKey.View(), {}};
      for (int k = 0; k < ReportItems; ++k) {
        SetTextColor(asText, ReportLayout[k].color);
        WriteText(asText, ReportLayout[k].text.empty() ? fields[k] : ReportLayout[k].text);
      }
      for (int r = 10; r <= 12; ++r) {
        EXPECT_EQ(RowText(asText, r), RowText(asCells, r)) << what << ", row " << r;
        EXPECT_EQ(RowColors(asText, r), RowColors(asCells, r)) << what << ", row " << r;
      }
      EXPECT_EQ(CursorColumn(asText), CursorColumn()) << what;
      EXPECT_EQ(CursorRow(asText), CursorRow()) << what;
      WriteMatchLine(log, line.log, ClockReading{}, InnerText(line), printed.clean);
      CloseRunLog(log);
      const std::string want = logged(PadName(outer.name).View()) + " (" +
                               logged(FitKey(inner.key).View()) + ")  -> " +
                               logged(PadName(inner.name).View()) + " (" +
                               logged(FitKey(outer.key).View()) + ")\r\n";
      const std::string file = testing::ReadFile("twin10ms.log");
      EXPECT_EQ(want, file.substr(file.find("Found: ") + 7)) << what;
      std::remove("twin10ms.log");
    }
  }
}

}  // namespace
}  // namespace twin
