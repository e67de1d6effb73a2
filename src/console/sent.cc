// Implementation details: the units are those the renderer sends (terminal.cc): CSI sequences
// (cursor position CUP, forward CUF, erase ED 2 and ECH, SGR, the scroll region DECSTBM, the
// cursor's and autowrap's private modes), line feeds that scroll the region at its bottom row,
// BEL, CAN and glyphs. Each does to the view what the renderer did when it sent it, so that a view
// taken through a whole update is the view the renderer left.
#include "console/sent.h"

#include <cstring>

namespace twin {
namespace {

constexpr char Escape = '\x1b';

/// PC colour of each ANSI colour index: the renderer's map read backwards.
constexpr int PcOfAnsi[8] = {Black, Red, Green, Brown, Blue, Magenta, Cyan, LightGray};

/// The size of the UTF-8 sequence its first byte starts.
std::size_t Utf8Size(unsigned char lead) {
  if (lead < 0xC0) return 1;
  return lead < 0xE0 ? 2 : 3;
}

void BlankCells(const TerminalView& v, RowCells& row, int from, int to) {  // columns, inclusive
  if (from < 1) from = 1;
  if (to > ScreenColumns) to = ScreenColumns;
  if (from > to) return;
  std::memset(row.ch + from - 1, ' ', static_cast<std::size_t>(to - from + 1));
  std::memset(row.attr + from - 1, ErasedAttribute(v), static_cast<std::size_t>(to - from + 1));
}

/// The numbers of a CSI sequence's parameters; absent ones are 0.
struct Parameters {
  int values[4] = {};
  int count = 0;
};

Parameters ReadParameters(std::string_view text) {
  Parameters p;
  int value = 0;
  bool any = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (value < 10000) value = value * 10 + (ch - '0');
      any = true;
    } else if (ch == ';') {
      if (p.count < 4) p.values[p.count++] = value;
      value = 0;
      any = true;
    }
  }
  if (any && p.count < 4) p.values[p.count++] = value;
  return p;
}

int Or(int value, int fallback) { return value == 0 ? fallback : value; }

void TakeSequence(TerminalView& v, std::string_view unit) {
  // ESC [ [?] parameters final
  const char final = unit.back();
  const bool privateMode = unit.size() > 2 && unit[2] == '?';
  const Parameters p = ReadParameters(unit.substr(2, unit.size() - 3));
  if (privateMode) {
    if (p.values[0] == 25) v.cursorShown = final == 'h' ? 1 : 0;
    return;  // autowrap: the renderer keeps it off from the setup on
  }
  switch (final) {
    case 'H':
      v.cursorRow = Or(p.values[0], 1);
      v.cursorColumn = Or(p.values[1], 1);
      break;
    case 'C':
      if (v.cursorColumn > 0) v.cursorColumn += Or(p.values[0], 1);
      break;
    case 'J':
      for (RowCells& row : v.shown) BlankCells(v, row, 1, ScreenColumns);
      v.cleared = true;
      v.redraw = false;
      break;
    case 'X':
      if (v.cursorRow >= 1 && v.cursorRow <= ScreenRows)
        BlankCells(v, v.shown[v.cursorRow - 1], v.cursorColumn, v.cursorColumn + Or(p.values[0], 1) - 1);
      break;
    case 'r':
      v.regionTop = p.count >= 2 ? p.values[0] : 0;
      v.regionBottom = p.count >= 2 ? p.values[1] : 0;
      v.cursorColumn = v.cursorRow = 0;  // DECSTBM homes the cursor
      break;
    case 'm':
      if (p.count == 0) v.sgr = 0;
      for (int k = 0; k < p.count; ++k) {
        const int code = p.values[k];
        if (code == 0) v.sgr = 0;
        if (code >= 30 && code <= 37) v.sgr = 1 + PcOfAnsi[code - 30];
        if (code >= 90 && code <= 97) v.sgr = 1 + 8 + PcOfAnsi[code - 90];
      }
      break;
    default:
      break;
  }
}

void TakeLineFeed(TerminalView& v) {
  const int top = v.regionTop > 0 ? v.regionTop : 1;
  const int bottom = v.regionBottom > 0 ? v.regionBottom : v.rows;
  if (v.cursorRow != bottom) {
    if (v.cursorRow > 0 && v.cursorRow < v.rows) ++v.cursorRow;
    return;
  }
  if (bottom > ScreenRows) return;
  std::memmove(&v.shown[top - 1], &v.shown[top], static_cast<std::size_t>(bottom - top) * sizeof v.shown[0]);
  BlankCells(v, v.shown[bottom - 1], 1, ScreenColumns);
}

void TakeGlyph(TerminalView& v, std::string_view glyph) {
  if (v.cursorRow < 1 || v.cursorRow > ScreenRows || v.cursorColumn < 1) return;
  const GlyphTable& glyphs = Glyphs(v.charset);
  unsigned char byte = ' ';
  for (int b = 1; b < 256; ++b) {
    const GlyphBytes& g = glyphs[static_cast<std::size_t>(b)];
    if (std::string_view(g.bytes, g.size) == glyph) {
      byte = static_cast<unsigned char>(b);
      break;
    }
  }
  if (v.cursorColumn <= ScreenColumns) {
    RowCells& row = v.shown[v.cursorRow - 1];
    row.ch[v.cursorColumn - 1] = byte;
    row.attr[v.cursorColumn - 1] = v.color && v.sgr > 0 ? static_cast<unsigned char>(v.sgr - 1)
                                   : byte == ' '          ? ErasedAttribute(v)
                                                          : StartAttribute;
  }
  if (v.cursorColumn < v.columns)
    ++v.cursorColumn;
  else
    v.cursorColumn = v.cursorRow = 0;  // autowrap is off: the renderer takes it as unknown
}

}  // namespace

std::size_t UnitSize(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (bytes[0] == Escape) {
    for (std::size_t k = 2; k < bytes.size(); ++k)
      if (bytes[k] >= 0x40 && bytes[k] <= 0x7E) return k + 1;
    return bytes.size();
  }
  const std::size_t size = Utf8Size(static_cast<unsigned char>(bytes[0]));
  return size < bytes.size() ? size : bytes.size();
}

std::size_t TakeSent(TerminalView& view, std::string_view bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const std::string_view rest = bytes.substr(taken);
    const std::size_t size = UnitSize(rest);
    const std::string_view unit = rest.substr(0, size);
    const bool whole = unit[0] == Escape
                           ? size >= 3 && unit.back() >= 0x40 && unit.back() <= 0x7E
                           : size == Utf8Size(static_cast<unsigned char>(unit[0]));
    if (!whole) break;
    if (unit[0] == Escape)
      TakeSequence(view, unit);
    else if (unit[0] == '\n')
      TakeLineFeed(view);
    else if (unit[0] == '\r')
      view.cursorColumn = view.cursorRow > 0 ? 1 : 0;
    else if (unit[0] != '\a' && unit[0] != CancelSequence)
      TakeGlyph(view, unit);
    taken += size;
  }
  return taken;
}

void PutOff(TerminalView& view, std::string_view update, std::size_t sent,
            const ScreenChanges& updateChanges, ScreenChanges& changes, std::string& owed) {
  const std::size_t whole = TakeSent(view, update.substr(0, sent));
  owed.clear();
  if (whole < sent) {
    const std::size_t unit = UnitSize(update.substr(whole));
    TakeSent(view, update.substr(whole, unit));
    owed.assign(update.substr(sent, whole + unit - sent));
  }
  // Every row is looked at again: the model's scrolls since move the rows the rest was to mend,
  // on the terminal as in the model, away from the rows its record names.
  changes.any = true;
  changes.rows = ~std::uint32_t{0};
  if (updateChanges.fullClear && !view.cleared) changes.fullClear = true;
}

}  // namespace twin
