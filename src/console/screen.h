#pragma once
// The 80x25 text screen as data: cells of a byte and a PC attribute, the text window, the cursor,
// the current attribute and the cursor shape. It is the one truth of what the screen shows; the
// renderers only copy it out. Positions are column, row, 1-based; the cursor and cell operations
// are relative to the window. A request outside the allowed ranges changes nothing.

#include <cstdint>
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
  int windowRun = -1;            ///< the last of `scrolls` when of the current window, else -1
};

struct Screen {
  /// The rows in any order: row r is store[rowAt[r-1]], column c at index c-1. A scroll of a
  /// full-width window renumbers its rows instead of moving their cells, as a scan does per line.
  /// The entries past the last row's are room for the renumbering's moves of a fixed size.
  static constexpr int RowAtRoom = 32;
  RowCells store[ScreenRows];
  unsigned char rowAt[ScreenRows + RowAtRoom] = {};
  Window window = {1, 1, ScreenColumns, ScreenRows};
  int column = 1, row = 1;                ///< the cursor, in screen coordinates
  unsigned char attr = StartAttribute;
  unsigned char cursorStart = 0x06, cursorEnd = 0x07;
  ScreenChanges changes;

  Screen();
};

/// Foreground 0-15; background kept, blink off.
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

void SetCursorShape(Screen& s, unsigned char start, unsigned char end);
inline bool CursorVisible(const Screen& s) { return (s.cursorStart & CursorHidden) == 0; }

}  // namespace twin
