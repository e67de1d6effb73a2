#include "console/sent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness/screen_check.h"
#include "harness/vterm_harness.h"

namespace twin {
namespace {

using testing::Emulator;
using testing::ExpectShows;

/// A run of random console calls on one model, the updates of a terminal of `columns` x `rows`.
struct RandomScreen {
  Screen screen;
  TerminalView view;
  std::mt19937 random;

  RandomScreen(int columns, int rows, bool color, unsigned seed) : random(seed) {
    StartView(view, screen, columns, rows, color);
    ClearWindow(screen);
  }
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  /// A few calls of every kind, scan-like lines and scrolls of the scan area most of all.
  void Change() {
    for (int calls = Pick(1, 12); calls > 0; --calls) {
      switch (Pick(0, 9)) {
        case 0: SetTextColor(screen, Pick(0, 15)); break;
        case 1: SetWindow(screen, 1, Pick(1, 12), 80, Pick(10, 25)); break;
        case 2: SetWindow(screen, Pick(1, 40), Pick(1, 25), Pick(30, 80), Pick(1, 25)); break;
        case 3: MoveCursor(screen, Pick(1, 80), Pick(1, 25)); break;
        case 4: if (Pick(0, 8) == 0) ClearWindow(screen); break;
        case 5: SetCursorShape(screen, Pick(0, 1) ? 0x26 : 0x06, 0x07); break;
        case 6: WriteText(screen, "\r\n"); break;
        default: {
          std::string bytes;
          for (int n = Pick(1, 40); n > 0; --n)
            bytes += Pick(0, 3) ? static_cast<char>(Pick(' ', '~')) : static_cast<char>(Pick(0, 255));
          WriteText(screen, bytes);
        }
      }
    }
  }

  std::string Update() {
    std::string out;
    RenderUpdate(screen, view, out);
    screen.changes = ScreenChanges{};
    return out;
  }
};

/// Whether two views show the same and agree on the terminal's state.
void ExpectSameView(const TerminalView& want, const TerminalView& got, const std::string& label) {
  ASSERT_EQ(want.cursorColumn, got.cursorColumn) << label;
  ASSERT_EQ(want.cursorRow, got.cursorRow) << label;
  ASSERT_EQ(want.sgr, got.sgr) << label;
  ASSERT_EQ(want.regionTop, got.regionTop) << label;
  ASSERT_EQ(want.regionBottom, got.regionBottom) << label;
  ASSERT_EQ(want.cursorShown, got.cursorShown) << label;
  ASSERT_EQ(want.cleared, got.cleared) << label;
  ASSERT_EQ(want.redraw, got.redraw) << label;
  for (int r = 1; r <= want.rows && r <= ScreenRows; ++r)
    for (int c = 1; c <= ScreenColumns; ++c) {
      const Cell a = CellOf(want.shown[r - 1], c - 1), b = CellOf(got.shown[r - 1], c - 1);
      ASSERT_EQ(Glyph(a.ch), Glyph(b.ch)) << label << " at " << c << "," << r;
      if (want.color && !ShowsBlank(a.ch)) {
        const int pa = (a.attr & DefaultForeground) ? LightGray : (a.attr & 0x0F);
        const int pb = (b.attr & DefaultForeground) ? LightGray : (b.attr & 0x0F);
        ASSERT_EQ(pa, pb) << label << " at " << c << "," << r;
      }
    }
}

TEST(SentTest, UnitsAreWholeSequencesGlyphsAndControls) {
  const struct {
    std::string_view bytes;
    std::size_t unit;
  } cases[] = {
      {"\x1b[10;20rX", 8}, {"\x1b[?25lX", 6}, {"\x1b[mX", 3}, {"\x1b[40;97", 7}, {"\x1b", 1},
      {"\xe2\x94\x82X", 3}, {"\xe2\x94", 2}, {"\xd0\x90X", 2}, {"AB", 1}, {"\nX", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.unit, UnitSize(c.bytes)) << ::testing::PrintToString(c.bytes);
  TerminalView view;
  EXPECT_EQ(0u, TakeSent(view, "\x1b[40;9")) << "a cut sequence is left";
  EXPECT_EQ(4u, TakeSent(view, "\x1b[HA\xe2\x94")) << "a cut glyph is left";
}

/// A view of a terminal of `columns` x `rows` showing row r as the letter 'A' + r - 1 in the
/// start colour, its cursor at `column`, `row`.
TerminalView LetteredView(int column, int row, int columns = 80, int rows = 25) {
  TerminalView v;
  v.columns = columns;
  v.rows = rows;
  for (int r = 0; r < ScreenRows; ++r) {
    std::memset(v.shown[r].ch, 'A' + r, ScreenColumns);
    std::memset(v.shown[r].attr, StartAttribute, ScreenColumns);
  }
  v.cursorColumn = column;
  v.cursorRow = row;
  return v;
}

/// The glyphs a view shows in row `row`, columns `from` to `to`.
std::string RowText(const TerminalView& v, int row, int from = 1, int to = ScreenColumns) {
  return std::string(reinterpret_cast<const char*>(v.shown[row - 1].ch) + from - 1,
                     static_cast<std::size_t>(to - from + 1));
}

// What each whole control sequence the renderer sends does to the terminal's state.
TEST(SentTest, SequencesSetTheCursorPenRegionAndModes) {
  constexpr int Same = -2;  // the field as it was: cursor at 10,5, pen and modes unknown
  const struct {
    std::string_view bytes;
    int column, row, sgr, regionTop, regionBottom, cursorShown;
  } cases[] = {
      {"\x1b[H", 1, 1, Same, Same, Same, Same},
      {"\x1b[7;30H", 30, 7, Same, Same, Same, Same},
      {"\x1b[7H", 1, 7, Same, Same, Same, Same},
      {"\x1b[C", 11, 5, Same, Same, Same, Same},
      {"\x1b[3C", 13, 5, Same, Same, Same, Same},
      {"\x1b[?25l", Same, Same, Same, Same, Same, 0},
      {"\x1b[?25h", Same, Same, Same, Same, Same, 1},
      {"\x1b[?7l", Same, Same, Same, Same, Same, Same},
      {"\x1b[?7h", Same, Same, Same, Same, Same, Same},
      {"\x1b[5;20r", 0, 0, Same, 5, 20, Same},
      {"\x1b[5;20r\x1b[r", 0, 0, Same, 0, 0, Same},
      {"\x1b[m", Same, Same, 0, Same, Same, Same},
      {"\x1b[40;31m", Same, Same, 1 + Red, Same, Same, Same},
      {"\x1b[40;34m", Same, Same, 1 + Blue, Same, Same, Same},
      {"\x1b[40;33m", Same, Same, 1 + Brown, Same, Same, Same},
      {"\x1b[40;37m", Same, Same, 1 + LightGray, Same, Same, Same},
      {"\x1b[40;90m", Same, Same, 1 + DarkGray, Same, Same, Same},
      {"\x1b[40;96m", Same, Same, 1 + LightCyan, Same, Same, Same},
      {"\x1b[40;93m", Same, Same, 1 + Yellow, Same, Same, Same},
      {"\x1b[40;97m", Same, Same, 1 + White, Same, Same, Same},
      {"\x1b[40;31m\x1b[0m", Same, Same, 0, Same, Same, Same},
      {"\x1b[40;31m\x1b[32m", Same, Same, 1 + Green, Same, Same, Same},
      {"\x1b[40;31m\x1b[1m", Same, Same, 1 + Red, Same, Same, Same},     // not a colour
      {"\x1b[40;31m\x1b[100m", Same, Same, 1 + Red, Same, Same, Same},   // a background
      {"\x1b[40;31m\x1b[31;0m", Same, Same, 0, Same, Same, Same},        // a reset after it
      {"\x1b[K", Same, Same, Same, Same, Same, Same},                    // not one it sends
  };
  for (const auto& c : cases) {
    const TerminalView before = LetteredView(10, 5);
    TerminalView v = before;
    EXPECT_EQ(c.bytes.size(), TakeSent(v, c.bytes)) << ::testing::PrintToString(c.bytes);
    auto want = [](int expected, int was) { return expected == Same ? was : expected; };
    EXPECT_EQ(want(c.column, before.cursorColumn), v.cursorColumn) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(want(c.row, before.cursorRow), v.cursorRow) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(want(c.sgr, before.sgr), v.sgr) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(want(c.regionTop, before.regionTop), v.regionTop) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(want(c.regionBottom, before.regionBottom), v.regionBottom) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(want(c.cursorShown, before.cursorShown), v.cursorShown) << ::testing::PrintToString(c.bytes);
    for (int r = 1; r <= ScreenRows; ++r) EXPECT_EQ(RowText(before, r), RowText(v, r)) << ::testing::PrintToString(c.bytes);
  }
}

TEST(SentTest, ACursorForwardFromAnUnknownPlaceLeavesItUnknown) {
  TerminalView v = LetteredView(0, 0);
  TakeSent(v, "\x1b[4C");
  EXPECT_EQ(0, v.cursorColumn);
  EXPECT_EQ(0, v.cursorRow);
}

TEST(SentTest, AHugeParameterDoesNotOverflowAndPutsTheCursorOffTheScreen) {
  TerminalView v = LetteredView(10, 5);
  TakeSent(v, "\x1b[99999999999999999999;5H");
  EXPECT_GT(v.cursorRow, ScreenRows);
  EXPECT_EQ(5, v.cursorColumn);
  TakeSent(v, "X\x1b[3X");
  for (int r = 1; r <= ScreenRows; ++r) EXPECT_EQ(RowText(LetteredView(0, 0), r), RowText(v, r)) << r;
}

// Erasures: ED 2 blanks everything; ECH blanks from the cursor, within the 80 columns kept, and
// only where the cursor is known and on them.
TEST(SentTest, ErasuresBlankTheCellsTheTerminalBlanks) {
  const struct {
    const char* what;
    int column, row, columns, rows;
    std::string_view bytes;
    int blankFrom, blankTo;  // in row `row`; 0 for none
  } cases[] = {
      {"one cell", 10, 5, 80, 25, "\x1b[X", 10, 10},
      {"five cells", 10, 5, 80, 25, "\x1b[5X", 10, 14},
      {"to the right edge", 78, 5, 80, 25, "\x1b[10X", 78, 80},
      {"at the last column", 80, 5, 80, 25, "\x1b[X", 80, 80},
      {"the cursor's row unknown", 10, 0, 80, 25, "\x1b[5X", 0, 0},
      {"below the screen of a taller terminal", 10, 28, 80, 30, "\x1b[5X", 0, 0},
      {"right of the screen of a wider terminal", 90, 5, 100, 25, "\x1b[5X", 0, 0},
      {"from a wider terminal's 80th column", 80, 5, 100, 25, "\x1b[5X", 80, 80},
  };
  for (const bool eraseInPen : {true, false}) {
    for (const auto& c : cases) {
      TerminalView v = LetteredView(c.column, c.row, c.columns, c.rows);
      v.eraseInPen = eraseInPen;
      ASSERT_EQ(c.bytes.size(), TakeSent(v, c.bytes)) << c.what;
      EXPECT_EQ(c.column, v.cursorColumn) << c.what;
      for (int r = 1; r <= ScreenRows; ++r)
        for (int col = 1; col <= ScreenColumns; ++col) {
          const bool blank = r == c.row && c.blankFrom > 0 && col >= c.blankFrom && col <= c.blankTo;
          const Cell cell = CellOf(v.shown[r - 1], col - 1);
          EXPECT_EQ(blank ? ' ' : 'A' + r - 1, cell.ch) << c.what << " at " << col << "," << r;
          EXPECT_EQ(blank ? ErasedAttribute(v) : StartAttribute, cell.attr) << c.what << " at " << col << "," << r;
        }
    }
  }
  TerminalView v = LetteredView(10, 5);
  v.eraseInPen = false;
  TakeSent(v, "\x1b[2J");
  EXPECT_TRUE(v.cleared);
  for (int r = 1; r <= ScreenRows; ++r) {
    EXPECT_EQ(std::string(ScreenColumns, ' '), RowText(v, r)) << r;
    EXPECT_EQ(UnpaintedBlank, v.shown[r - 1].attr[0]) << r;
  }
}

// A line feed moves the cursor down, or at the bottom of the scroll region scrolls the region;
// a carriage return goes to the first column of a known row; BEL and CAN leave the view.
TEST(SentTest, ControlsMoveTheCursorOrScrollTheRegion) {
  const struct {
    const char* what;
    int row, rows, regionTop, regionBottom;
    std::string_view bytes;
    int column, rowAfter;
    std::string_view firstColumn;  // the first glyph of rows 1 to 25
  } cases[] = {
      {"a line feed mid-screen", 5, 25, 0, 0, "\n", 10, 6, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a line feed, the row unknown", 0, 25, 0, 0, "\n", 10, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a line feed at the bottom", 25, 25, 0, 0, "\n", 10, 25, "BCDEFGHIJKLMNOPQRSTUVWXY "},
      {"two at the bottom", 25, 25, 0, 0, "\n\n", 10, 25, "CDEFGHIJKLMNOPQRSTUVWXY  "},
      {"at a 24-row terminal's bottom", 24, 24, 0, 0, "\n", 10, 24, "BCDEFGHIJKLMNOPQRSTUVWX Y"},
      {"at the region's bottom", 20, 25, 5, 20, "\n", 10, 20, "ABCDFGHIJKLMNOPQRST UVWXY"},
      {"inside the region", 7, 25, 5, 20, "\n", 10, 8, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"below the region", 22, 25, 5, 20, "\n", 10, 23, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"at the last row, below the region", 25, 25, 5, 20, "\n", 10, 25, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"at a taller terminal's bottom", 30, 30, 0, 0, "\n", 10, 30, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a carriage return", 5, 25, 0, 0, "\r", 1, 5, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a carriage return, the row unknown", 0, 25, 0, 0, "\r", 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a new line", 5, 25, 0, 0, "\r\n", 1, 6, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"BEL and CAN", 5, 25, 0, 0, "\a\x18", 10, 5, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const auto& c : cases) {
    TerminalView v = LetteredView(10, c.row, 80, c.rows);
    v.regionTop = c.regionTop;
    v.regionBottom = c.regionBottom;
    ASSERT_EQ(c.bytes.size(), TakeSent(v, c.bytes)) << c.what;
    EXPECT_EQ(c.column, v.cursorColumn) << c.what;
    EXPECT_EQ(c.rowAfter, v.cursorRow) << c.what;
    std::string firstColumn;
    for (int r = 1; r <= ScreenRows; ++r) firstColumn += static_cast<char>(v.shown[r - 1].ch[0]);
    EXPECT_EQ(c.firstColumn, firstColumn) << c.what;
  }
}

// A glyph lands at the cursor in the pen in force and moves it on; off the screen, or where the
// cursor is unknown, it shows nowhere; at the last column the cursor is then unknown.
TEST(SentTest, GlyphsLandAtTheCursor) {
  const struct {
    const char* what;
    int column, row, columns, rows, sgr;
    bool color;
    std::string_view bytes;
    int columnAfter, rowAfter;
    unsigned char shown, attr;  // at `column`, `row`; 0 for nothing shown
  } cases[] = {
      {"a letter", 10, 5, 80, 25, 0, true, "x", 11, 5, 'x', StartAttribute},
      {"in a colour", 10, 5, 80, 25, 1 + LightRed, true, "x", 11, 5, 'x', LightRed},
      {"under NO_COLOR", 10, 5, 80, 25, 1 + LightRed, false, "x", 11, 5, 'x', StartAttribute},
      {"a blank", 10, 5, 80, 25, 0, true, " ", 11, 5, ' ', StartAttribute},
      {"a box line", 10, 5, 80, 25, 0, true, "\xe2\x94\x82", 11, 5, 0xB3, StartAttribute},
      {"a letter of two bytes", 10, 5, 80, 25, 0, true, "\xd0\x90", 11, 5, 0x80, StartAttribute},
      {"a character it never sends", 10, 5, 80, 25, 0, true, "\xe2\x82\xac", 11, 5, ' ', StartAttribute},
      {"at the last column", 80, 5, 80, 25, 0, true, "x", 0, 0, 'x', StartAttribute},
      {"at a wider terminal's 80th column", 80, 5, 100, 25, 0, true, "x", 81, 5, 'x', StartAttribute},
      {"right of the screen", 90, 5, 100, 25, 0, true, "x", 91, 5, 0, 0},
      {"below the screen", 10, 28, 80, 30, 0, true, "x", 10, 28, 0, 0},
      {"the cursor unknown", 0, 0, 80, 25, 0, true, "x", 0, 0, 0, 0},
      {"the column unknown", 0, 5, 80, 25, 0, true, "x", 0, 5, 0, 0},
  };
  for (const auto& c : cases) {
    TerminalView v = LetteredView(c.column, c.row, c.columns, c.rows);
    v.sgr = c.sgr;
    v.color = c.color;
    ASSERT_EQ(c.bytes.size(), TakeSent(v, c.bytes)) << c.what;
    EXPECT_EQ(c.columnAfter, v.cursorColumn) << c.what;
    EXPECT_EQ(c.rowAfter, v.cursorRow) << c.what;
    for (int r = 1; r <= ScreenRows; ++r)
      for (int col = 1; col <= ScreenColumns; ++col) {
        const bool there = c.shown != 0 && r == c.row && col == c.column;
        const Cell cell = CellOf(v.shown[r - 1], col - 1);
        EXPECT_EQ(there ? c.shown : 'A' + r - 1, cell.ch) << c.what << " at " << col << "," << r;
        EXPECT_EQ(there ? c.attr : StartAttribute, cell.attr) << c.what << " at " << col << "," << r;
      }
  }
}

// Bytes cut at any point: only the whole units before the cut are taken, and the view is as
// those units alone leave it.
TEST(SentTest, BytesCutAtAnyByteTakeOnlyTheWholeUnits) {
  const std::string_view units[] = {"\x1b[12;34H", "\x1b[40;91m", "x", "\xe2\x94\x82", "\xd0\x90",
                                    "\x1b[?25l", "\x1b[5X", "\r", "\n", "\x1b[3;22r", "\x1b[2C"};
  std::string bytes;
  std::vector<std::size_t> ends;
  for (std::string_view u : units) {
    bytes += u;
    ends.push_back(bytes.size());
  }
  EXPECT_EQ(0u, UnitSize(""));
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::size_t whole = 0;
    for (std::size_t end : ends)
      if (end <= cut) whole = end;
    TerminalView cutView = LetteredView(1, 1), wholeView = LetteredView(1, 1);
    ASSERT_EQ(whole, TakeSent(cutView, std::string_view(bytes).substr(0, cut))) << cut;
    ASSERT_EQ(whole, TakeSent(wholeView, std::string_view(bytes).substr(0, whole))) << cut;
    ExpectSameView(wholeView, cutView, "cut at " + std::to_string(cut));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// An update put off after a clear it did not send: the next must clear; once the clear went out,
// it need not. A sequence cut inside is taken whole, its rest owed.
TEST(SentTest, PuttingOffKeepsAnUnsentClearAndOwesTheRestOfACutUnit) {
  const std::string update = "\x1b[2J\x1b[12;34Hx";
  ScreenChanges updateChanges;
  updateChanges.fullClear = true;
  const struct {
    std::size_t sent;
    bool fullClear;
    std::string_view owed;
    int column, row;
  } cases[] = {
      {0, true, "", 10, 5},
      {2, false, "2J", 10, 5},  // the owed rest goes first: the clear is as good as sent
      {4, false, "", 10, 5},
      {7, false, "2;34H", 34, 12},
      {12, false, "", 34, 12},
      {13, false, "", 35, 12},
  };
  for (const auto& c : cases) {
    TerminalView v = LetteredView(10, 5);
    ScreenChanges changes;
    std::string owed = "stale";
    PutOff(v, update, c.sent, updateChanges, changes, owed);
    EXPECT_EQ(c.fullClear, changes.fullClear) << c.sent;
    EXPECT_EQ(c.owed, owed) << c.sent;
    EXPECT_EQ(c.column, v.cursorColumn) << c.sent;
    EXPECT_EQ(c.row, v.cursorRow) << c.sent;
    EXPECT_TRUE(changes.any) << c.sent;
    EXPECT_EQ(~std::uint32_t{0}, changes.rows) << c.sent;
  }
}

// Every update read back onto the view it was rendered from gives the view the renderer left.
TEST(SentTest, AWholeUpdateReadBackIsTheRenderersView) {
  const struct {
    int columns, rows;
    bool color;
  } terminals[] = {{80, 25, true}, {80, 24, true}, {80, 25, false}};
  for (const auto& t : terminals) {
    RandomScreen s(t.columns, t.rows, t.color, 77);
    for (int step = 0; step < 800; ++step) {
      s.Change();
      TerminalView readBack = s.view;
      const std::string update = s.Update();
      ASSERT_EQ(update.size(), TakeSent(readBack, update)) << step;
      ExpectSameView(s.view, readBack, std::to_string(t.rows) + " rows, step " + std::to_string(step));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// An update cut at any byte, put off, and the model changed further: the next update, after the
// owed rest of a cut unit, brings the terminal to the model.
TEST(SentTest, AnUpdatePutOffAtAnyByteIsMendedByTheNext) {
  const struct {
    bool color, eraseInPen;
  } terminals[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& t : terminals) {
    const bool color = t.color;
    RandomScreen s(80, 25, color, 4242);
    s.view.eraseInPen = t.eraseInPen;
    Emulator term(80, 25);
    term.Feed(TerminalSetup());
    bool black = false;
    for (int step = 0; step < 600; ++step) {
      s.Change();
      const TerminalView before = s.view;
      const ScreenChanges changes = s.screen.changes;
      std::string update = s.Update();
      const std::size_t sent = update.empty() ? 0 : static_cast<std::size_t>(s.Pick(0, static_cast<int>(update.size())));
      s.view = before;
      std::string owed;
      PutOff(s.view, update, sent, changes, s.screen.changes, owed);
      if (s.Pick(0, 1)) s.Change();
      const std::string label = std::string(color ? "colour" : "NO_COLOR") +
                                (t.eraseInPen ? "" : " without back-colour erase") + " step " +
                                std::to_string(step) + ", cut at " + std::to_string(sent) + " of " +
                                std::to_string(update.size());
      // One stream: libvterm, unlike the terminals it stands for, shows a glyph split between two
      // writes as U+FFFD when other text came before it in the first.
      const std::string stream = update.substr(0, sent) + owed + s.Update();
      term.Feed(t.eraseInPen ? stream : testing::WithoutBackColorErase(stream, black));
      ExpectShows(s.screen, term.Snapshot(), color, label);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace twin
