// The bytes a signal's handler writes to give the terminal back: on a terminal of any size the
// cursor lands on the cell asked for, whatever its number of digits, and the terminal is as
// found (attributes reset, autowrap on, the whole screen as scroll region, cursor shown).
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"
#include "harness/vterm_harness.h"

namespace twin {
namespace {

using testing::Emulator;

TEST(HandBack, TheCursorLandsOnTheCellAskedForAndTheTerminalIsAsFound) {
  auto handBack = [](Emulator& term, int column, int row, const std::string& label) {
    term.Feed("\x1b[3;9r\x1b[?25l\x1b[40;93m");  // as a run leaves it mid-scan
    char out[HandOverRoom];
    term.Feed(HandBackBytes(out, column, row));
    const testing::TermSnapshot t = term.Snapshot();
    ASSERT_EQ(column, t.cursorColumn) << column << "," << row << label;
    ASSERT_EQ(row, t.cursorRow) << column << "," << row << label;
    ASSERT_TRUE(t.cursorVisible) << column << "," << row << label;
  };
  // Every cell of the screen's size; on a larger terminal, every row and every column.
  Emulator term(80, 25);
  term.Feed(TerminalSetup());
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) handBack(term, column, row, " of 80x25");
  EXPECT_TRUE(term.ProbeOwnColors());
  EXPECT_TRUE(term.ProbeAutowrap());
  EXPECT_TRUE(term.ProbeFullScrollRegion());
  Emulator large(132, 60);
  large.Feed(TerminalSetup());
  for (int row = 1; row <= 60; ++row) handBack(large, 132, row, " of 132x60");
  for (int column = 1; column <= 132; ++column) handBack(large, column, 60, " of 132x60");
}

}  // namespace
}  // namespace twin
