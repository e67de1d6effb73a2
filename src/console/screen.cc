// The byte writer and the window operations. Every change also notes itself in `changes`, which
// the terminal renderer reads to send only what changed: the rows touched, a clear of the whole
// screen, and every scroll with its window, in order.
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/byte_words.h"

namespace twin {
namespace {

static_assert(ScreenRows < 32);
constexpr std::uint32_t RowBits(int top, int bottom) {
  return (~0u >> (32 - bottom)) & (~0u << (top - 1));
}

void NoteScroll(ScreenChanges& ch, const Window& w) {
  ch.rows |= RowBits(w.top, w.bottom);
  if (ch.scrollsLost) return;
  if (ch.scrollCount > 0) {
    ScrollRun& last = ch.scrolls[ch.scrollCount - 1];
    if (std::memcmp(&last.window, &w, sizeof w) == 0) {
      ++last.count;
      return;
    }
  }
  if (ch.scrollCount == ScreenChanges::MaxScrolls) {
    ch.scrollsLost = true;
    return;
  }
  ch.scrolls[ch.scrollCount++] = {w, 1};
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

/// Moves `size` bytes (at most 32) to `to` from `from`, which may overlap: each move loads
/// before it stores, and the two of a size class overlap.
void MoveShort(unsigned char* to, const unsigned char* from, int size) {
  auto both = [&](auto word) {
    decltype(word) first, last;
    const std::size_t width = sizeof word, end = static_cast<std::size_t>(size) - width;
    std::memcpy(&first, from, width);
    std::memcpy(&last, from + end, width);
    std::memcpy(to, &first, width);
    std::memcpy(to + end, &last, width);
  };
  struct Sixteen {
    unsigned char bytes[16];
  };
  if (size >= 16)
    both(Sixteen{});
  else if (size >= 8)
    both(std::uint64_t{});
  else if (size >= 4)
    both(std::uint32_t{});
  else if (size >= 2)
    both(std::uint16_t{});
  else if (size == 1)
    *to = *from;
}

/// The window's contents move up one row; a blank row in the current attribute enters below.
// The rows of a window narrower than the screen: their cells move. Kept out of line, so that
// the scroll of a full-width window, a scan's every report line, saves no registers for it.
[[gnu::noinline]] void ScrollCells(Screen& s) {
  const Window& w = s.window;
  const std::size_t width = static_cast<std::size_t>(w.right - w.left + 1);
  for (int r = w.top; r < w.bottom; ++r) {
    std::memcpy(Row(s, r).ch + w.left - 1, Row(s, r + 1).ch + w.left - 1, width);
    std::memcpy(Row(s, r).attr + w.left - 1, Row(s, r + 1).attr + w.left - 1, width);
  }
  BlankColumns(Row(s, w.bottom), w.left, w.right, s.attr);
}

void ScrollWindow(Screen& s) {
  const Window& w = s.window;
  if (w.left == 1 && w.right == ScreenColumns) {
    // Whole rows: each takes the storage of the row below, and the top row's storage comes in
    // at the bottom to be blanked.
    const unsigned char top = s.rowAt[w.top - 1];
    MoveShort(s.rowAt + w.top - 1, s.rowAt + w.top, w.bottom - w.top);
    s.rowAt[w.bottom - 1] = top;
    RowCells& bottom = Row(s, w.bottom);
    std::memset(bottom.ch, ' ', ScreenColumns);  // a fixed size: no library call
    std::memset(bottom.attr, s.attr, ScreenColumns);
  } else {
    ScrollCells(s);
  }
  NoteScroll(s.changes, w);
}

void LineFeed(Screen& s) {
  if (s.row < s.window.bottom)
    ++s.row;
  else
    ScrollWindow(s);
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
  }
}

namespace {

// The bytes of a statement that wraps, scrolls or holds an acting byte. Kept out of line, so
// that the common short write of WriteText saves no registers for it.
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
