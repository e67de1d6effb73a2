#pragma once
// Compares what a terminal emulator shows with the console's screen model.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/glyphs.h"
#include "console/screen.h"
#include "console/sent.h"
#include "console/terminal.h"
#include "harness/vterm_harness.h"

namespace twin::testing {

/// PC colour -> the ANSI palette index its SGR code selects.
inline int PaletteIndex(int color) {
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Ansi[color & 7] + (color & 8);
}

/// The renderer's bytes as a terminal without back-colour erase (GNU screen by default) takes
/// them, for libvterm, which erases in the pen's colour: every erase (ED, ECH) and line feed
/// made on the terminal's own background, the pen's put back after it. `black` carries whether
/// the black background is in force from one call to the next.
inline std::string WithoutBackColorErase(std::string_view bytes, bool& black) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = UnitSize(bytes.substr(at));
    const std::string_view unit = bytes.substr(at, size);
    at += size;
    const bool erases = unit == "\n" || (unit.size() > 2 && unit[0] == '\x1b' &&
                                          (unit.back() == 'J' || unit.back() == 'X'));
    if (erases && black) {
      out += "\x1b[49m";
      out += unit;
      out += "\x1b[40m";
      continue;
    }
    out += unit;
    if (unit.size() > 2 && unit[0] == '\x1b' && unit.back() == 'm' && unit[2] != '?') {
      if (unit == "\x1b[m" || unit == "\x1b[0m") black = false;
      if (unit.find("40;") != std::string_view::npos || unit == "\x1b[40m") black = true;
    }
  }
  return out;
}

/// Glyphs everywhere (cells past 80x25 blank), colours where the glyph is not blank (the
/// start-up attribute in light grey), and every cell on black; under NO_COLOR (`color` false)
/// no colour and the terminal's own background. The cursor: where the model has it when it is
/// shown; with `ended`, shown whatever the shape, at column 1 of the row below the model's
/// lowest row of text.
inline void ExpectShows(const Screen& s, const TermSnapshot& t, bool color, const std::string& label,
                        bool ended = false) {
  for (int r = 1; r <= t.rows; ++r) {
    for (int c = 1; c <= t.columns; ++c) {
      const TermCell& got = t.At(c, r);
      ASSERT_EQ(color ? PaletteIndex(Black) : -1, got.bg) << label << " at " << c << "," << r;
      if (r > ScreenRows || c > ScreenColumns) {
        ASSERT_EQ(" ", got.glyph) << label << " at " << c << "," << r;
        continue;
      }
      const Cell cell = CellOf(Row(s, r), c - 1);
      ASSERT_EQ(Glyph(cell.ch), got.glyph) << label << " at " << c << "," << r;
      if (ShowsBlank(cell.ch)) continue;
      const int want = !color                           ? -1
                       : (cell.attr & DefaultForeground) ? PaletteIndex(LightGray)
                                                         : PaletteIndex(cell.attr & 0x0F);
      ASSERT_EQ(want, got.fg) << label << " at " << c << "," << r;
    }
  }
  const bool visible = ended || CursorVisible(s);
  ASSERT_EQ(visible, t.cursorVisible) << label;
  if (ended) {
    ASSERT_EQ(1, t.cursorColumn) << label;
    ASSERT_EQ(std::min(LowestTextRow(s) + 1, t.rows), t.cursorRow) << label;
  } else if (visible) {
    ASSERT_EQ(std::min(s.column, t.columns), t.cursorColumn) << label;
    ASSERT_EQ(std::min(s.row, t.rows), t.cursorRow) << label;
  }
}

}  // namespace twin::testing
