// The byte writer and the window operations. Every change also notes itself in `changes`, which
// the terminal renderer reads to send only what changed: the rows touched, a clear of the whole
// screen, and every scroll with its window, in order.
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_words.h"

namespace twin {
namespace {

static_assert(ScreenRows < 32);

/// The bits of rows r to ScreenRows and of rows 1 to r, at index r.
struct RowBitTables {
  std::uint32_t from[ScreenRows + 1], upTo[ScreenRows + 1];
};
constexpr RowBitTables MakeRowBitTables() {
  RowBitTables t = {};
  for (int r = 1; r <= ScreenRows; ++r) {
    t.from[r] = ~0u << (r - 1);
    t.upTo[r] = ~0u >> (32 - r);
  }
  return t;
}
constexpr RowBitTables RowBitsOf = MakeRowBitTables();

/// The bits of rows top to bottom.
std::uint32_t RowBits(int top, int bottom) { return RowBitsOf.from[top] & RowBitsOf.upTo[bottom]; }

bool SameWindow(Window a, Window b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A scroll of the current window that the last run is not of: a run of its own.
[[gnu::noinline]] void NoteNewScroll(ScreenChanges& ch, const Window& w) {
  if (ch.scrollsLost) return;
  if (ch.scrollCount == ScreenChanges::MaxScrolls) {
    ch.scrollsLost = true;
    return;
  }
  ch.windowRun = ch.scrollCount;
  ch.scrolls[ch.scrollCount++] = {w, 1};
}

/// A scroll of the screen's current window, `w`.
[[gnu::always_inline]] inline void NoteScroll(Screen& s, Window w) {
  ScreenChanges& ch = s.changes;
  ch.rows |= RowBits(w.top, w.bottom);
  if (ch.windowRun >= 0)
    ++ch.scrolls[ch.windowRun].count;
  else
    NoteNewScroll(ch, s.window);
}

/// Bytes that act on the cursor or the bell instead of landing in a cell: BEL, BS, LF and CR.
constexpr bool Acts(unsigned char b) { return b < 14 && ((0x2580u >> b) & 1u) != 0; }

/// Stores bytes into the cells from `cell` on, up to the first acting byte or `size`; returns
/// how many were stored. Every output statement comes here, so bytes are checked and stored in
/// one pass, eight at a time (some byte below 14, as every acting byte is) while eight remain.
std::size_t StoreShown(RowCells& row, int index, unsigned char attr, const char* bytes,
                       std::size_t size) {
  unsigned char* const ch = row.ch + index;
  unsigned char* const attrs = row.attr + index;
  std::size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    const std::uint64_t word = LoadWord(bytes + k);
    if (HasByteBelow(word, 14)) break;  // byte by byte from here
    std::memcpy(ch + k, &word, 8);
    std::memset(attrs + k, attr, 8);
  }
  for (; k < size && !Acts(static_cast<unsigned char>(bytes[k])); ++k) {
    ch[k] = static_cast<unsigned char>(bytes[k]);
    attrs[k] = attr;
  }
  return k;
}

/// Columns left..right of a row blanked in `attr`.
void BlankColumns(RowCells& row, int left, int right, unsigned char attr) {
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  std::memset(row.ch + left - 1, ' ', width);
  std::memset(row.attr + left - 1, attr, width);
}

/// 32 bytes as a value, in two halves of the size a register moves whole.
struct Sixteen {
  unsigned char bytes[16];
};
struct ThirtyTwo {
  Sixteen low, high;
};
ThirtyTwo Load32(const unsigned char* from) {
  ThirtyTwo value;
  std::memcpy(&value.low, from, 16);
  std::memcpy(&value.high, from + 16, 16);
  return value;
}
void Store32(unsigned char* to, const ThirtyTwo& value) {
  std::memcpy(to, &value.low, 16);
  std::memcpy(to + 16, &value.high, 16);
}

// A scroll: the window's contents move up one row; a blank row in the current attribute enters
// below. The rows of a window narrower than the screen: their cells move.
void ScrollCells(Screen& s) {
  const Window& w = s.window;
  const std::size_t width = static_cast<std::size_t>(w.right - w.left + 1);
  for (int r = w.top; r < w.bottom; ++r) {
    std::memcpy(Row(s, r).ch + w.left - 1, Row(s, r + 1).ch + w.left - 1, width);
    std::memcpy(Row(s, r).attr + w.left - 1, Row(s, r + 1).attr + w.left - 1, width);
  }
  BlankColumns(Row(s, w.bottom), w.left, w.right, s.attr);
}

// A window of the whole width: each row takes the storage of the row below, and the top row's
// storage comes in at the bottom to be blanked.
[[gnu::always_inline]] inline void ScrollRows(Screen& s, Window w) {
  const unsigned char attr = s.attr;
  // The entries from the window's second row on move up one, in one move of 32 whatever the
  // window's height (a move covers the rows of the highest window, and reads in the room past the
  // last row); those from the row below the window on, which the move shifted too, are put back
  // with another. Then the top row's entry goes to the bottom row.
  static_assert(ScreenRows - 1 <= sizeof(ThirtyTwo) && Screen::RowAtRoom >= sizeof(ThirtyTwo));
  unsigned char* const rowAt = s.rowAt;
  const unsigned char top = rowAt[w.top - 1];
  const ThirtyTwo fromSecond = Load32(rowAt + w.top), fromBelow = Load32(rowAt + w.bottom);
  Store32(rowAt + w.top - 1, fromSecond);
  Store32(rowAt + w.bottom, fromBelow);
  rowAt[w.bottom - 1] = top;
  RowCells& bottom = s.store[top];
  std::memset(bottom.ch, ' ', ScreenColumns);  // a fixed size: no library call
  std::memset(bottom.attr, attr, ScreenColumns);
  NoteScroll(s, w);
}

// A scroll of a window narrower than the screen: its cells move. (A full-width window, the
// scan's at every report line, renumbers its rows instead.)
[[gnu::noinline]] void ScrollNarrowWindow(Screen& s) {
  ScrollCells(s);
  NoteScroll(s, s.window);
}

void LineFeed(Screen& s) {
  // The window in a local: a store of an unsigned char may alias any field of the screen.
  const Window w = s.window;
  if (s.row < w.bottom)
    ++s.row;
  else if (w.left == 1 && w.right == ScreenColumns)
    ScrollRows(s, w);
  else
    ScrollNarrowWindow(s);
}

}  // namespace

Screen::Screen() {
  for (int r = 0; r < ScreenRows; ++r) {
    rowAt[r] = static_cast<unsigned char>(r);
    BlankColumns(store[r], 1, ScreenColumns, StartAttribute);
  }
}

void SetWindow(Screen& s, int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > ScreenColumns) return;
  if (top < 1 || top > bottom || bottom > ScreenRows) return;
  s.window = {left, top, right, bottom};
  ScreenChanges& ch = s.changes;
  const int last = ch.scrollCount - 1;
  ch.windowRun =
      last >= 0 && !ch.scrollsLost && SameWindow(ch.scrolls[last].window, s.window) ? last : -1;
  s.column = left;
  s.row = top;
  s.changes.any = true;
}

void MoveCursor(Screen& s, int column, int row) {
  const Window& w = s.window;
  if (column < 1 || column > w.right - w.left + 1) return;
  if (row < 1 || row > w.bottom - w.top + 1) return;
  s.column = w.left + column - 1;
  s.row = w.top + row - 1;
  s.changes.any = true;
}

int CursorColumn(const Screen& s) { return s.column - s.window.left + 1; }
int CursorRow(const Screen& s) { return s.row - s.window.top + 1; }

void ClearWindow(Screen& s) {
  const Window& w = s.window;
  for (int r = w.top; r <= w.bottom; ++r)
    BlankColumns(Row(s, r), w.left, w.right, s.attr);
  s.column = w.left;
  s.row = w.top;
  ScreenChanges& ch = s.changes;
  ch.any = true;
  ch.rows |= RowBits(w.top, w.bottom);
  if (w.left == 1 && w.top == 1 && w.right == ScreenColumns && w.bottom == ScreenRows) {
    // Scrolls before a clear of everything no longer matter.
    ch.fullClear = true;
    ch.scrollCount = 0;
    ch.scrollsLost = false;
    ch.windowRun = -1;
  }
}

namespace {

// The bytes of a statement that wraps, scrolls or holds an acting byte; WriteText stores every
// other statement itself.
[[gnu::noinline]] void WriteActing(Screen& s, std::string_view bytes) {
  ScreenChanges& ch = s.changes;
  // The cursor and attribute live in locals while cells are stored: a store of an unsigned
  // char may alias any field of the screen, which would reload them for every byte.
  int column = s.column, row = s.row;
  const unsigned char attr = s.attr;
  const int left = s.window.left, right = s.window.right;
  std::uint32_t rows = 0;
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  auto lineFeed = [&] {
    s.column = column;
    s.row = row;
    LineFeed(s);
    row = s.row;
  };
  while (next != end) {
    switch (static_cast<unsigned char>(*next)) {
      case 7:
        ch.bell = true;
        ++next;
        continue;
      case 8:
        if (column > left) --column;
        ++next;
        continue;
      case 13:
        column = left;
        ++next;
        continue;
      case 10:
        lineFeed();
        ++next;
        continue;
      default:
        break;
    }
    // A run of shown bytes, up to the window's right edge or the next acting byte.
    const std::size_t room = static_cast<std::size_t>(right - column + 1);
    const std::size_t remaining = static_cast<std::size_t>(end - next);
    const std::size_t limit = room < remaining ? room : remaining;
    const std::size_t run = StoreShown(Row(s, row), column - 1, attr, next, limit);
    next += run;
    rows |= 1u << (row - 1);
    column += static_cast<int>(run);
    if (column > right) {
      column = left;
      lineFeed();
    }
  }
  s.column = column;
  s.row = row;
  ch.rows |= rows;
}

}  // namespace

void WriteText(Screen& s, std::string_view bytes) {
  if (bytes.empty()) return;
  s.changes.any = true;
  // Most writes are a few shown bytes that stop short of the window's right edge: stored here
  // as they are checked; an acting byte hands the rest on with the cursor after what was stored.
  if (static_cast<std::size_t>(s.window.right - s.column) >= bytes.size()) {
    const std::size_t stored =
        StoreShown(Row(s, s.row), s.column - 1, s.attr, bytes.data(), bytes.size());
    if (stored > 0) {
      s.column += static_cast<int>(stored);
      s.changes.rows |= 1u << (s.row - 1);
      if (stored == bytes.size()) return;
      bytes.remove_prefix(stored);
    }
  }
  WriteActing(s, bytes);
}

void WriteLineEnd(Screen& s) {
  s.changes.any = true;
  s.column = s.window.left;
  LineFeed(s);
}

void SetCursorShape(Screen& s, unsigned char start, unsigned char end) {
  s.cursorStart = start;
  s.cursorEnd = end;
  s.changes.any = true;
}

}  // namespace twin
