#pragma once
// Private to the console: the engine that writes a CellLine into the screen model, on the scan's
// hot path (one line per report). The fixed-size moves and the switch tables keep a report within
// its budget of instructions; measure any change with `make bench-callgrind`.

#include <cstddef>
#include <string_view>

#include "console/cell_line.h"
#include "console/screen.h"

namespace twin {

/// Whether a line's items can be stored from the cursor as cells copied in whole moves: it has one
/// to MaxItems items, holds no acting byte, ends before the window's right edge (a line that
/// reaches the edge wraps the cursor) and the current attribute has no background. Otherwise each
/// item is written as text.
inline bool StoresAsCells(const Screen& s, const CellLine& line) {
  return line.shownOnly && static_cast<unsigned>(line.items - 1) < CellLine::MaxItems &&
         (s.attr & 0x70) == 0 && line.ends[line.items - 1] <= s.window.right - s.column;
}

/// Copies the `width` cells at `at` of a line from `line` to the row's cells `ch` and `attr`.
/// The moves stay inside the row by the line's own bound (StoresAsCells), looked at once per line:
/// they are the compiler's own copies, not the fortified library call, whose check at every move
/// would double a report's cost.
[[gnu::always_inline]] inline void MoveCells(unsigned char* ch, unsigned char* attr,
                                             const CellLine& line, int at, std::size_t width) {
  __builtin_memcpy(ch + at, line.ch + at, width);
  __builtin_memcpy(attr + at, line.attr + at, width);
}

/// Copies cells `begin` to `end` of a line from `line` to the row's cells `ch` and `attr`, in
/// moves that end at `end` and step back; a move that would start before the line's first cell
/// starts there instead. So a move rewrites, besides its own cells, only cells of the line before
/// `begin`, with their own values once those were copied before.
[[gnu::always_inline]] inline void CopyCellsUpTo(unsigned char* ch, unsigned char* attr,
                                                 const CellLine& line, int begin, int end) {
  if (end >= 16) {
    if (begin == 0) {  // the whole line so far: whole moves from its start, then its last 16
      int at = 0;
      if (end >= 64)  // most of a row: its first four moves without a look at the end
        for (; at < 64; at += 16) MoveCells(ch, attr, line, at, 16);
      for (; at < end - 16; at += 16) MoveCells(ch, attr, line, at, 16);
      MoveCells(ch, attr, line, end - 16, 16);
      return;
    }
    for (int at = end; at > begin; at -= 16) MoveCells(ch, attr, line, at >= 16 ? at - 16 : 0, 16);
  } else if (end >= 8) {
    MoveCells(ch, attr, line, end - 8, 8);
    if (begin < end - 8) MoveCells(ch, attr, line, 0, 8);
  } else if (end >= 4) {
    MoveCells(ch, attr, line, end - 4, 4);
    if (begin < end - 4) MoveCells(ch, attr, line, 0, 4);
  } else if (end >= 2) {
    MoveCells(ch, attr, line, end - 2, 2);
    if (begin < end - 2) MoveCells(ch, attr, line, 0, 2);
  } else if (end == 1) {
    MoveCells(ch, attr, line, 0, 1);
  }
}

/// The first of a line's `items` statement ends (at most CellLine::MaxItems), in order, at which
/// `pending()`, each looked at once until one is found; `items` when none is. Entered at the look
/// that leaves exactly `items` of them, so that each end costs one look and no count.
template <typename Pending>
[[gnu::always_inline]] inline int FirstPendingEnd(int items, Pending& pending) {
  static_assert(CellLine::MaxItems == 12);
  switch (items) {
    case 12: if (pending()) return items - 12; [[fallthrough]];
    case 11: if (pending()) return items - 11; [[fallthrough]];
    case 10: if (pending()) return items - 10; [[fallthrough]];
    case 9: if (pending()) return items - 9; [[fallthrough]];
    case 8: if (pending()) return items - 8; [[fallthrough]];
    case 7: if (pending()) return items - 7; [[fallthrough]];
    case 6: if (pending()) return items - 6; [[fallthrough]];
    case 5: if (pending()) return items - 5; [[fallthrough]];
    case 4: if (pending()) return items - 4; [[fallthrough]];
    case 3: if (pending()) return items - 3; [[fallthrough]];
    case 2: if (pending()) return items - 2; [[fallthrough]];
    case 1: if (pending()) return items - 1; [[fallthrough]];
    default: return items;
  }
}

/// A `pending()` that looks at a flag which is 1 from when it is set until it is acted on, and 0
/// otherwise: each look after the first that finds it set finds it set too.
template <auto& Flag>
struct FlagLook {
  bool operator()() const { return Flag != 0; }
};

/// FirstPendingEnd for a FlagLook: the looks that found the flag set are the last ones, so their
/// count says where the first of them was, and each look is one load added to the count.
template <auto& Flag>
[[gnu::always_inline]] inline int FirstPendingEnd(int items, FlagLook<Flag>&) {
  static_assert(CellLine::MaxItems == 12);
  int seen = 0;
  switch (items) {
    case 12: seen += Flag; [[fallthrough]];
    case 11: seen += Flag; [[fallthrough]];
    case 10: seen += Flag; [[fallthrough]];
    case 9: seen += Flag; [[fallthrough]];
    case 8: seen += Flag; [[fallthrough]];
    case 7: seen += Flag; [[fallthrough]];
    case 6: seen += Flag; [[fallthrough]];
    case 5: seen += Flag; [[fallthrough]];
    case 4: seen += Flag; [[fallthrough]];
    case 3: seen += Flag; [[fallthrough]];
    case 2: seen += Flag; [[fallthrough]];
    case 1: seen += Flag; [[fallthrough]];
    default: return items - seen;
  }
}

/// WriteCellLine for a line that does not StoresAsCells: each item written as text.
template <typename Pending, typename EndStatement>
[[gnu::noinline]] void WriteCellLineAsText(Screen& s, const CellLine& line, Pending& pending,
                                           EndStatement& endStatement) {
  for (int k = 0, begin = 0; k < line.items; begin = line.ends[k++]) {
    SetTextColor(s, line.colors[k]);
    WriteText(s, std::string_view(reinterpret_cast<const char*>(line.ch) + begin,
                                  static_cast<std::size_t>(line.ends[k] - begin)));
    if (pending()) endStatement();
  }
}

/// WriteCellLine for a line that StoresAsCells from the statement end `first` on, where something
/// may act: the items up to it are stored first.
template <typename Pending, typename EndStatement>
[[gnu::noinline]] void WriteCellLineActing(Screen& s, const CellLine& line, int first,
                                           Pending& pending, EndStatement& endStatement) {
  const int items = line.items, column = s.column;
  RowCells& row = Row(s, s.row);
  unsigned char* const ch = row.ch + column - 1;
  unsigned char* const attr = row.attr + column - 1;
  // The row is noted as changed for the whole line: it may have changed at its first item.
  if (line.ends[items - 1] > 0) {
    s.changes.any = true;
    s.changes.rows |= 1u << (s.row - 1);
  }
  int stored = 0;  // the line's cells stored so far
  auto store = [&](int k) {
    const int end = line.ends[k];
    CopyCellsUpTo(ch, attr, line, stored, end);
    stored = end;
    s.attr = line.colors[k];
    s.column = column + end;
  };
  store(first);
  endStatement();
  for (int k = first + 1; k < items; ++k) {
    if (pending()) {
      store(k);
      endStatement();
    }
  }
  store(items - 1);
}

/// Each item of a line as an output statement of its own, SetTextColor then WriteText. At the end
/// of each statement `pending()` says whether anything may act there; if so, `endStatement()` is
/// called with the screen as the statements so far left it. A line that StoresAsCells is stored
/// as its cells by the time anything can look at them: at a statement's end where something may
/// act, the items up to it, and at the line's end the rest. So a statement that ends the run
/// leaves exactly the items before it written.
template <typename Pending, typename EndStatement>
void WriteCellLine(Screen& s, const CellLine& line, Pending pending, EndStatement endStatement) {
  if (!StoresAsCells(s, line)) {
    WriteCellLineAsText(s, line, pending, endStatement);
    return;
  }
  const int items = line.items;
  const int first = FirstPendingEnd(items, pending);
  if (first < items) {
    WriteCellLineActing(s, line, first, pending, endStatement);
    return;
  }
  // Nothing acted at any statement's end: the whole line at once.
  const int end = line.ends[items - 1], column = s.column, row = s.row;
  s.attr = line.colors[items - 1];
  if (end == 0) return;
  RowCells& cells = Row(s, row);
  CopyCellsUpTo(cells.ch + column - 1, cells.attr + column - 1, line, 0, end);
  s.column = column + end;
  s.changes.any = true;
  s.changes.rows |= 1u << (row - 1);
}

}  // namespace twin
