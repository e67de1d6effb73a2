// Scrolls of many rows between two updates, as a fast scan makes them: the terminal replays
// them through its scroll region, and what it then shows (libvterm) must be what the model holds,
// with no row left over from before the scroll. Rows that read alike show a replay that moved the
// wrong number of rows, which a diff of rows that differ would mend unseen.
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"
#include "harness/screen_check.h"
#include "harness/vterm_harness.h"

namespace twin {
namespace {

using testing::Emulator;
using testing::ExpectShows;

// The text of line `n` of a pattern: every line different, all alike, or two kinds by turns.
enum class Lines { Distinct, Alike, Alternating };
std::string LineText(Lines lines, int n) {
  switch (lines) {
    case Lines::Distinct: return "! - USER " + std::to_string(n) + " line";
    case Lines::Alike: return "! - USER 0 line";
    case Lines::Alternating: return n % 2 ? "! - USER 1 line" : "! - USER 22 other";
  }
  return "";
}

TEST(ScrollReplay, ScrollsOfManyRowsBetweenUpdatesLeaveNoStaleRow) {
  for (Lines lines : {Lines::Distinct, Lines::Alike, Lines::Alternating}) {
    for (int count = 1; count <= 13; ++count) {
      for (int top : {10, 1}) {
        const std::string label = "pattern " + std::to_string(static_cast<int>(lines)) + ", " +
                                  std::to_string(count) + " rows, window from row " +
                                  std::to_string(top);
        Screen screen;
        TerminalView view;
        StartView(view, screen, 80, 25, true);
        Emulator term(80, 25);
        std::string out(TerminalSetup());
        auto update = [&] {
          RenderUpdate(screen, view, out);
          screen.changes = ScreenChanges{};
          term.Feed(out);
          out.clear();
        };
        ClearWindow(screen);
        MoveCursor(screen, 1, 25);
        WriteText(screen, "footer");
        SetWindow(screen, 1, top, 80, 20);
        int n = 0;
        // The window full, then shown.
        for (int row = top; row <= 20; ++row) {
          if (row > top) WriteLineEnd(screen);
          WriteText(screen, LineText(lines, n++));
        }
        update();
        ExpectShows(screen, term.Snapshot(), true, label + ", before");
        // `count` lines more: the window scrolls by as many rows before the next update.
        for (int k = 0; k < count; ++k) {
          WriteLineEnd(screen);
          WriteText(screen, LineText(lines, n++));
        }
        update();
        ExpectShows(screen, term.Snapshot(), true, label);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// More scroll runs between two updates than the model keeps a record of (each switch between two
// windows starts a run): the terminal must still end up showing the model.
TEST(ScrollReplay, MoreScrollRunsThanTheModelRecordsStillShowTheModel) {
  for (int runs = ScreenChanges::MaxScrolls - 1; runs <= ScreenChanges::MaxScrolls + 3; ++runs) {
    const std::string label = std::to_string(runs) + " runs";
    Screen screen;
    TerminalView view;
    StartView(view, screen, 80, 25, true);
    Emulator term(80, 25);
    std::string out(TerminalSetup());
    auto update = [&] {
      RenderUpdate(screen, view, out);
      screen.changes = ScreenChanges{};
      term.Feed(out);
      out.clear();
    };
    ClearWindow(screen);
    for (int row = 1; row <= 25; ++row) {
      MoveCursor(screen, 1, row);
      WriteText(screen, "row " + std::to_string(row));
    }
    update();
    for (int k = 0; k < runs; ++k) {
      // Two rows of one window, then of the other.
      const bool upper = k % 2 == 0;
      SetWindow(screen, 1, upper ? 2 : 10, 80, upper ? 8 : 20);
      MoveCursor(screen, 1, upper ? 7 : 11);
      for (int line = 0; line < 2; ++line) {
        WriteLineEnd(screen);
        WriteText(screen, "run " + std::to_string(k) + " line " + std::to_string(line));
      }
    }
    update();
    ExpectShows(screen, term.Snapshot(), true, label);
  }
}

// Scrolls of two full-width windows in one update: each goes out through its own scroll region
// rather than as a repaint of its rows, and once a redraw (after a resize) is done, an update
// sends only what changed again.
TEST(ScrollReplay, EachFullWidthWindowScrollsThroughItsRegionAndARedrawIsDoneOnce) {
  Screen screen;
  TerminalView view;
  StartView(view, screen, 80, 25, true);
  Emulator term(80, 25);
  auto update = [&] {
    std::string out;
    RenderUpdate(screen, view, out);
    screen.changes = ScreenChanges{};
    term.Feed(out);
    return out;
  };
  ClearWindow(screen);
  for (int row = 1; row <= 25; ++row) {
    MoveCursor(screen, 1, row);
    WriteText(screen, "row " + std::to_string(row) + " of the screen as it stood");
  }
  update();
  SetWindow(screen, 1, 2, 80, 8);
  MoveCursor(screen, 1, 7);
  WriteText(screen, "\r\nupper");
  SetWindow(screen, 1, 10, 80, 20);
  MoveCursor(screen, 1, 11);
  WriteText(screen, "\r\nlower");
  std::string out = update();
  ExpectShows(screen, term.Snapshot(), true, "two regions");
  EXPECT_NE(std::string::npos, out.find("\x1b[2;8r")) << ::testing::PrintToString(out);
  EXPECT_NE(std::string::npos, out.find("\x1b[10;20r")) << ::testing::PrintToString(out);
  EXPECT_LT(out.size(), 80u) << ::testing::PrintToString(out);

  view.redraw = true;  // as after a resize
  out = update();
  EXPECT_NE(std::string::npos, out.find("\x1b[2J"));
  WriteText(screen, "!");
  out = update();
  ExpectShows(screen, term.Snapshot(), true, "after the redraw");
  EXPECT_EQ(std::string::npos, out.find("\x1b[2J")) << ::testing::PrintToString(out);
  EXPECT_LT(out.size(), 20u) << ::testing::PrintToString(out);
}

}  // namespace
}  // namespace twin
