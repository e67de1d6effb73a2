#pragma once
// The 80x25 text screen as data: cells of a byte and a PC attribute, the text window, the cursor,
// the current attribute and the cursor shape. It is the one truth of what the screen shows; the
// renderers only copy it out. Positions are column, row, 1-based; the cursor and cell operations
// are relative to the window. A request outside the allowed ranges changes nothing.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace twin {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
/// The fewest rows a terminal may have to show the screen: the program never writes rows 24-25.
inline constexpr int MinTerminalRows = 24;

/// The 16 PC text colours, as SetTextColor takes them.
enum PcColor : int {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};

/// Attribute in PC layout: foreground bits 0-3, background bits 4-6, bit 7 blink. The background
/// is never set: it stays 0, black, on which the colour screen stands. Bit 7 is never blink here:
/// it marks the start-up attribute (light grey on the colour screen, the terminal's own
/// foreground without colour), and SetTextColor clears it.
inline constexpr unsigned char DefaultForeground = 0x80;
inline constexpr unsigned char StartAttribute = DefaultForeground | 0x07;

/// Bit 0x20 of the cursor shape's start byte hides the cursor.
inline constexpr unsigned char CursorHidden = 0x20;

struct Cell {
  unsigned char ch;
  unsigned char attr;
};

/// One screen row: its bytes and their attributes each in an array of their own, so that a run
/// of shown bytes is stored as a copy of the bytes and a fill of the attribute.
struct RowCells {
  unsigned char ch[ScreenColumns];
  unsigned char attr[ScreenColumns];
};

/// The cell at `index` (column - 1) of a row.
inline Cell CellOf(const RowCells& row, int index) { return {row.ch[index], row.attr[index]}; }

struct Window {
  int left, top, right, bottom;  ///< screen coordinates, inclusive
};

/// Scrolls of one window, one after another, by `count` rows.
struct ScrollRun {
  Window window;
  int count;
};

/// What changed since the record was last cleared: the model notes every change here, and whoever
/// shows the screen reads the record and then clears it.
struct ScreenChanges {
  bool any = false;              ///< anything at all, cursor and shape included
  std::uint32_t rows = 0;        ///< bit r-1: some cell of row r may have changed
  bool fullClear = false;        ///< the whole screen was cleared (scrolls below came after)
  bool bell = false;             ///< a BEL was written
  static constexpr int MaxScrolls = 8;
  ScrollRun scrolls[MaxScrolls] = {};  ///< every scroll, in order
  int scrollCount = 0;
  bool scrollsLost = false;      ///< more runs than kept: only `rows` tells what changed
};

struct Screen {
  /// The rows in any order: row r is store[rowAt[r-1]], column c at index c-1. A scroll of a
  /// full-width window renumbers its rows instead of moving their cells, as a scan does per line.
  RowCells store[ScreenRows];
  unsigned char rowAt[ScreenRows];
  Window window = {1, 1, ScreenColumns, ScreenRows};
  int column = 1, row = 1;                ///< the cursor, in screen coordinates
  unsigned char attr = StartAttribute;
  unsigned char cursorStart = 0x06, cursorEnd = 0x07;
  ScreenChanges changes;

  Screen();
};

/// Foreground 0-15; background kept, blink off. Inline: a report line sets eleven colours.
inline void SetTextColor(Screen& s, int color) {
  s.attr = static_cast<unsigned char>((s.attr & 0x70) | (color & 0x0F));
}
/// The cells of row `row` (1-based), column c at index c-1.
inline RowCells& Row(Screen& s, int row) { return s.store[s.rowAt[row - 1]]; }
inline const RowCells& Row(const Screen& s, int row) { return s.store[s.rowAt[row - 1]]; }

void SetWindow(Screen& s, int left, int top, int right, int bottom);
void MoveCursor(Screen& s, int column, int row);
int CursorColumn(const Screen& s);
int CursorRow(const Screen& s);
void ClearWindow(Screen& s);  ///< blanks in the current attribute; cursor to the top-left

/// Writes at the cursor, wrapping after the window's right edge. CR, LF (scrolling the window
/// only), BEL and BS act and never land in a cell; every other byte, NUL included, is shown.
void WriteText(Screen& s, std::string_view bytes);

/// WriteText(s, "\r\n"), as every report line ends.
void WriteLineEnd(Screen& s);

/// Stores 1 to 80 bytes at `index` of a row, where they end inside it, in `attr`: whole words,
/// then the last word, or the last two shorter moves, over what the first stored.
inline void PutCells(RowCells& row, int index, unsigned char attr, std::string_view bytes) {
  unsigned char* const ch = row.ch + index;
  unsigned char* const attrs = row.attr + index;
  const char* const from = bytes.data();
  const std::size_t size = bytes.size();
  const std::uint64_t attr8 = 0x0101010101010101u * attr;
  auto put = [&](std::size_t at, std::size_t width) {
    std::memcpy(ch + at, from + at, width);
    std::memcpy(attrs + at, &attr8, width);
  };
  if (size >= 8) {
    for (std::size_t k = 0; k + 8 < size; k += 8) put(k, 8);
    put(size - 8, 8);
  } else if (size >= 4) {
    put(0, 4);
    put(size - 4, 4);
  } else if (size >= 2) {
    put(0, 2);
    put(size - 2, 2);
  } else {
    put(0, 1);
  }
}

/// WriteText for bytes known to hold no CR, LF, BEL or BS, as a report line's items are: when
/// they fit before the window's right edge they are stored without a look at each byte.
/// Inline: a report line is eleven of these.
inline void WriteShown(Screen& s, std::string_view bytes) {
  const int column = s.column, row = s.row;
  if (bytes.empty() || static_cast<std::size_t>(s.window.right - column) < bytes.size()) {
    WriteText(s, bytes);  // nothing, or it wraps
    return;
  }
  s.column = column + static_cast<int>(bytes.size());
  s.changes.any = true;
  s.changes.rows |= 1u << (row - 1);
  PutCells(Row(s, row), column - 1, s.attr, bytes);
}

void SetCursorShape(Screen& s, unsigned char start, unsigned char end);
inline bool CursorVisible(const Screen& s) { return (s.cursorStart & CursorHidden) == 0; }

}  // namespace twin
