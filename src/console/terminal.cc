// Implementation details: `view.shown` mirrors the terminal cell by cell. An update first replays
// what the model did in bulk (a clear of everything as ED 2, scrolls of full-width windows through
// the scroll region and line feeds) on both the terminal and `shown`, then compares the touched rows
// of the model with `shown` and sends the cells that differ. Two cells look the same when their
// glyphs are equal and, unless the glyph is a blank, their foregrounds too: every cell stands on
// one background, so a blank looks alike in every colour. In colour mode that background is the
// PC's black, sent with the first colour after a reset and kept in force from then on: the
// terminal clears (ED, ECH) and scrolls in rows in the background in force, so cleared cells are
// black too; under NO_COLOR it is the terminal's own. The cursor is moved and the colour sent
// only when they differ from what the terminal has. Autowrap is off, so a glyph in the last column
// leaves the cursor where it is; the renderer then takes the cursor as unknown. Glyphs come from
// one of two tables, chosen by the view's charset: UTF-8, or the 7-bit stand-ins of one byte each.
#include "console/terminal.h"

#include <cstring>

#include "console/plain.h"

namespace twin {
namespace {

// The pen: 0 the terminal's own colours (attributes reset), 1 + c for PC colour c on black. The
// SGR foreground of each PC colour, by pen index.
constexpr std::string_view ForegroundCodes[17] = {
    "",                                    // the terminal's own: a reset
    "30", "34", "32", "36", "31", "35",    // 0-5
    "33", "37",                            // 6-7
    "90", "94", "92", "96", "91", "95",    // 8-13
    "93", "97",                            // 14-15
};

/// The pen of a colour-mode cell. The start-up attribute is the PC's, light grey on black: the
/// terminal's own foreground might be black.
constexpr int ColorPen(unsigned char attr) {
  return 1 + ((attr & DefaultForeground) ? LightGray : (attr & 0x0F));
}

/// The glyph, with 0x00 and 0x20 taken as one.
inline unsigned char GlyphId(unsigned char ch) { return ch == 0 ? ' ' : ch; }

/// The most bytes PutNumber writes: a non-negative int in decimal.
constexpr std::size_t NumberRoom = 10;

/// `n` (at least 0) in decimal at `out`; returns the end.
char* PutNumber(char* out, int n) {
  char digits[NumberRoom];
  std::size_t size = 0;
  do {
    digits[size++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (size > 0) *out++ = digits[--size];
  return out;
}

void AppendNumber(std::string& out, int n) {
  char digits[NumberRoom];
  out.append(digits, PutNumber(digits, n));
}

char* Put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

/// The most bytes PutMove writes.
constexpr std::size_t MoveRoom = 4 + 2 * NumberRoom;

/// The cursor to `column`, `row`, at `out`, in its shortest form; returns the end.
char* PutMove(char* out, int column, int row) {
  out = Put(out, "\x1b[");
  if (row != 1 || column != 1) out = PutNumber(out, row);
  if (column != 1) {
    *out++ = ';';
    out = PutNumber(out, column);
  }
  *out++ = 'H';
  return out;
}

void AppendMove(std::string& out, int column, int row) {
  char move[MoveRoom];
  out.append(move, PutMove(move, column, row));
}

// The sequences of the restore.
constexpr std::string_view ResetAttributes = "\x1b[m";
constexpr std::string_view ResetScrollRegion = "\x1b[r";  // the whole terminal
constexpr std::string_view AutowrapOn = "\x1b[?7h";
constexpr std::string_view CursorShown = "\x1b[?25h";

/// The most bytes PutRestore writes.
constexpr std::size_t RestoreRoom = ResetAttributes.size() + ResetScrollRegion.size() +
                                    AutowrapOn.size() + CursorShown.size() + MoveRoom;

/// The bytes that leave the terminal as found, at `out`: attributes and scroll region reset,
/// autowrap on, cursor shown, then the cursor to `column`, `row`. With `row` 0, before anything
/// was drawn, neither the region reset nor the move: no region was set then, and a reset of it
/// would move the cursor home, into the text the terminal showed before the program.
char* PutRestore(char* out, int column, int row) {
  out = Put(out, ResetAttributes);
  if (row != 0) out = Put(out, ResetScrollRegion);
  out = Put(out, AutowrapOn);
  out = Put(out, CursorShown);
  if (row != 0) out = PutMove(out, column, row);
  return out;
}

void BlankRows(TerminalView& v, int top, int bottom) {
  for (int r = top; r <= bottom; ++r) {
    std::memset(v.shown[r - 1].ch, ' ', ScreenColumns);
    std::memset(v.shown[r - 1].attr, ErasedAttribute(v), ScreenColumns);
  }
}

struct Renderer {
  const Screen& s;
  TerminalView& v;
  std::string& out;
  const GlyphTable& glyphs = Glyphs(v.charset);

  int Pen(unsigned char attr) const { return v.color ? ColorPen(attr) : 0; }

  /// Whether a blank sent or a cell cleared now gets the screen's background.
  bool OnScreenBackground() const { return !v.color || v.sgr > 0; }

  /// Puts the screen's background in force before a blank, a clear or a scroll.
  void TakeScreenBackground() {
    if (!OnScreenBackground()) SetPen(1 + LightGray);
  }

  bool Same(Cell model, Cell shown) const {
    if (GlyphId(model.ch) != GlyphId(shown.ch)) return false;
    if (ShowsBlank(model.ch)) return shown.attr != UnpaintedBlank;
    return Pen(model.attr) == Pen(shown.attr);
  }

  /// Whether a glyph may be re-sent in place of a cursor move: one byte, in the colour in force.
  bool Refillable(Cell cell) const {
    return glyphs[cell.ch].size == 1 &&
           (ShowsBlank(cell.ch) ? OnScreenBackground() : Pen(cell.attr) == v.sgr);
  }

  void MoveTo(int column, int row) {
    if (v.cursorRow == row && v.cursorColumn == column) return;
    if (v.cursorRow == row && v.cursorColumn > 0 && column > v.cursorColumn) {
      const int gap = column - v.cursorColumn;
      bool refill = gap <= 3;
      for (int c = v.cursorColumn; refill && c < column; ++c)
        refill = Refillable(CellOf(Row(s, row), c - 1));
      if (refill) {
        for (int c = v.cursorColumn; c < column; ++c) out += glyphs[Row(s, row).ch[c - 1]].bytes[0];
      } else {
        out += "\x1b[";
        if (gap > 1) AppendNumber(out, gap);
        out += 'C';
      }
    } else {
      AppendMove(out, column, row);
    }
    v.cursorColumn = column;
    v.cursorRow = row;
  }

  void SetPen(int index) {
    if (index == v.sgr) return;
    out += "\x1b[";
    if (index > 0 && v.sgr <= 0) out += "40;";  // the black background, after a reset
    out += ForegroundCodes[index];
    out += 'm';
    v.sgr = index;
  }

  /// Moves the cursor past a glyph just sent in `column`.
  void Advance(int column) {
    if (column < v.columns)
      v.cursorColumn = column + 1;
    else
      v.cursorColumn = v.cursorRow = 0;
  }

  void ClearAll() {
    TakeScreenBackground();
    out += "\x1b[2J";
    BlankRows(v, 1, ScreenRows);
    v.cleared = true;
  }

  /// Scrolls the terminal region `top`..`bottom` by `count` rows, and `shown` with it.
  void Scroll(int top, int bottom, int count) {
    const int height = bottom - top + 1;
    if (bottom > v.rows || count >= height) return;  // the cell diff does it
    if (v.regionTop != top || v.regionBottom != bottom) {
      out += "\x1b[";
      AppendNumber(out, top);
      out += ';';
      AppendNumber(out, bottom);
      out += 'r';
      v.regionTop = top;
      v.regionBottom = bottom;
      v.cursorColumn = v.cursorRow = 0;  // DECSTBM homes the cursor
    }
    MoveTo(1, bottom);
    TakeScreenBackground();
    out.append(static_cast<std::size_t>(count), '\n');
    const std::size_t kept = static_cast<std::size_t>(height - count);
    std::memmove(&v.shown[top - 1], &v.shown[top - 1 + count], kept * sizeof v.shown[0]);
    BlankRows(v, bottom - count + 1, bottom);
  }

  /// Replays the model's scrolls that the terminal can do itself: those of windows as wide as
  /// the screen, since a terminal cannot scroll part of a row range. A narrower window's scroll
  /// is left to the cell diff, and the runs of one region on either side of it go out as one.
  void ReplayScrolls() {
    const ScreenChanges& ch = s.changes;
    if (ch.scrollsLost || !v.cleared) return;
    int top = 0, bottom = 0, count = 0;
    for (int i = 0; i < ch.scrollCount; ++i) {
      const ScrollRun& run = ch.scrolls[i];
      if (run.window.left != 1 || run.window.right != ScreenColumns) continue;
      if (count > 0 && run.window.top == top && run.window.bottom == bottom) {
        count += run.count;
        continue;
      }
      if (count > 0) Scroll(top, bottom, count);
      top = run.window.top;
      bottom = run.window.bottom;
      count = run.count;
    }
    if (count > 0) Scroll(top, bottom, count);
  }

  void DiffRow(int row) {
    const RowCells& model = Row(s, row);
    RowCells& shown = v.shown[row - 1];
    if (std::memcmp(&model, &shown, sizeof shown) == 0) return;
    const int width = v.columns < ScreenColumns ? v.columns : ScreenColumns;
    int c = 1;
    while (c <= width) {
      const Cell cell = CellOf(model, c - 1);
      if (Same(cell, CellOf(shown, c - 1))) {
        ++c;
        continue;
      }
      if (GlyphId(cell.ch) == ' ') {
        int end = c;
        while (end <= width && GlyphId(model.ch[end - 1]) == ' ') ++end;
        // A run of blanks: erased (ECH) rather than sent one by one, where the erase paints.
        if (end - c >= 6 && ErasedAttribute(v) != UnpaintedBlank) {
          TakeScreenBackground();
          MoveTo(c, row);
          out += "\x1b[";
          AppendNumber(out, end - c);
          out += 'X';
          c = end;
          continue;
        }
      }
      if (ShowsBlank(cell.ch))
        TakeScreenBackground();
      else
        SetPen(Pen(cell.attr));
      MoveTo(c, row);
      const GlyphBytes& g = glyphs[cell.ch];
      out.append(g.bytes, g.size);
      Advance(c);
      ++c;
    }
    shown = model;
  }

  void Run() {
    const ScreenChanges& ch = s.changes;
    const bool visible = CursorVisible(s);
    if (!visible && v.cursorShown != 0) {
      out += "\x1b[?25l";
      v.cursorShown = 0;
    }
    std::uint32_t rows = ch.rows;
    if (v.redraw) {
      out += ResetScrollRegion;
      v.regionTop = v.regionBottom = 0;
      v.cursorColumn = v.cursorRow = 0;
      ClearAll();
      v.redraw = false;
      rows = ~0u;
    } else {
      if (ch.fullClear) {
        ClearAll();
        rows = ~0u;
      }
      ReplayScrolls();
    }
    const int height = v.rows < ScreenRows ? v.rows : ScreenRows;
    for (int r = 1; r <= height; ++r)
      if (rows & (1u << (r - 1))) DiffRow(r);
    if (ch.bell) out += '\a';
    if (visible) {
      MoveTo(s.column < v.columns ? s.column : v.columns, s.row < v.rows ? s.row : v.rows);
      if (v.cursorShown != 1) {
        out += CursorShown;
        v.cursorShown = 1;
      }
    }
  }
};

}  // namespace

bool ErasesInPen(const char* term, const char* sty, const char* tmux, int described) {
  const auto set = [](const char* v) { return v != nullptr && v[0] != '\0'; };
  if (set(tmux)) return true;
  if (set(sty)) return false;
  if (term != nullptr && std::strncmp(term, "screen", 6) == 0) return false;
  return described != 0;
}

void StartView(TerminalView& view, const Screen& screen, int columns, int rows, bool color,
               Charset charset) {
  view = TerminalView{};
  for (int r = 1; r <= ScreenRows; ++r)
    view.shown[r - 1] = Row(screen, r);
  view.columns = columns;
  view.rows = rows;
  view.color = color;
  view.charset = charset;
  view.sgr = 0;  // TerminalSetup reset the attributes
}

void RenderUpdate(const Screen& screen, TerminalView& view, std::string& out) {
  Renderer{screen, view, out}.Run();
}

std::string_view TerminalSetup() {
  return "\x1b[?7l"  // autowrap off
         "\x1b[m";   // attributes reset: the terminal's own colours
}

void AppendUndrawnRestore(std::string& out) {
  char restore[RestoreRoom];
  out.append(restore, PutRestore(restore, 0, 0));
}

std::string_view HandBackBytes(char (&out)[HandOverRoom], int row, bool lineFeed) {
  static_assert(1 + RestoreRoom + 2 <= HandOverRoom);
  char* p = out;
  *p++ = CancelSequence;
  p = PutRestore(p, 1, row);
  if (row != 0 && lineFeed) p = Put(p, "\r\n");  // output processing is still off here
  return std::string_view(out, static_cast<std::size_t>(p - out));
}

std::string_view RetakeBytes(char (&out)[HandOverRoom], bool cursorHidden) {
  char* p = Put(out, TerminalSetup());
  if (cursorHidden) p = Put(p, "\x1b[?25l");
  return std::string_view(out, static_cast<std::size_t>(p - out));
}

int LowestTextRow(const Screen& screen) {
  int row = ScreenRows;
  while (row > 0 && ShownWidth(screen, row) == 0) --row;
  return row;
}

void RenderRestore(const Screen& screen, const TerminalView& view, std::string& out) {
  const int lowest = LowestTextRow(screen);
  const bool pastLast = lowest >= view.rows;
  char restore[RestoreRoom];
  out.append(restore, PutRestore(restore, 1, pastLast ? view.rows : lowest + 1));
  if (!pastLast) return;
  // Text down to the terminal's last row or past it: the rows it cannot show follow as plain
  // lines, each scrolling the terminal by one, so that the last line the program wrote is seen,
  // then a line end. Output processing is still off here.
  for (int r = view.rows + 1; r <= lowest; ++r) {
    out += "\r\n";
    AppendPlainRow(screen, r, view.charset, out);
  }
  out += "\r\n";
}

}  // namespace twin
