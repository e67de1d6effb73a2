#include "console/sent.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
