// The bytes a signal's handler writes to give the terminal back: on a terminal of any size the
// cursor lands at column 1 of the row asked for, whatever its number of digits, a line end after
// it on the last row scrolls the terminal by one, and the terminal is as found (attributes reset,
// autowrap on, the whole screen as scroll region, cursor shown).
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"
#include "harness/vterm_harness.h"

namespace twin {
namespace {

using testing::Emulator;

TEST(HandBack, TheCursorLandsOnTheRowAskedForAndTheTerminalIsAsFound) {
  auto handBack = [](Emulator& term, int row, bool lineFeed, const std::string& label) {
    term.Feed("\x1b[3;9r\x1b[?25l\x1b[40;93m");  // as a run leaves it mid-scan
    char out[HandOverRoom];
    term.Feed(HandBackBytes(out, row, lineFeed));
    const testing::TermSnapshot t = term.Snapshot();
    ASSERT_EQ(1, t.cursorColumn) << row << label;
    ASSERT_EQ(row, t.cursorRow) << row << label;
    ASSERT_TRUE(t.cursorVisible) << row << label;
  };
  // Every row of the screen's size and of a larger terminal.
  Emulator term(80, 25);
  term.Feed(TerminalSetup());
  for (int row = 1; row <= 25; ++row) handBack(term, row, false, " of 80x25");
  EXPECT_TRUE(term.ProbeOwnColors());
  EXPECT_TRUE(term.ProbeAutowrap());
  EXPECT_TRUE(term.ProbeFullScrollRegion());
  Emulator large(132, 60);
  large.Feed(TerminalSetup());
  for (int row = 1; row <= 60; ++row) handBack(large, row, false, " of 132x60");

  // On the last row, text there moves up by one and the cursor stands on a fresh row below it.
  Emulator last(80, 24);
  last.Feed(TerminalSetup());
  last.Feed("\x1b[24Hfooter");
  handBack(last, 24, true, " of 80x24 after a line end");
  EXPECT_EQ("footer", last.Snapshot().Row(23));
  EXPECT_EQ("", last.Snapshot().Row(24));
}

}  // namespace
}  // namespace twin
