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

#include <array>
#include <cstring>

namespace twin {
namespace {

// The display character set, byte -> Unicode code point.
constexpr char32_t CodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

struct Utf8Glyph {
  char bytes[3];
  unsigned char size;
};

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = CodePoints[b];
    Utf8Glyph& g = glyphs[static_cast<std::size_t>(b)];
    if (cp < 0x80) {
      g.bytes[0] = static_cast<char>(cp);
      g.size = 1;
    } else if (cp < 0x800) {
      g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 2;
    } else {
      g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 3;
    }
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> Glyphs = MakeGlyphs();

/// The 7-bit stand-ins of 0xB0-0xDF: the three shades, the box drawing by shape, the blocks.
constexpr char BlockStandIns[] =
    "###"                   // B0-B2  light, medium, dark shade
    "|++++++"               // B3-B9  vertical; tees and corners
    "|+++++++++"            // BA-C3  double vertical; corners and tees
    "-++++++++"             // C4-CC  horizontal; cross, tees and corners
    "-+++++++++++++"        // CD-DA  double horizontal; crosses, tees and corners
    "#####";                // DB-DF  full, lower, left, right, upper block
static_assert(sizeof BlockStandIns - 1 == 0xE0 - 0xB0);

constexpr char StandIn(int b) {
  if (b == 0x00 || b == 0xFF) return ' ';
  if (b >= 0x20 && b <= 0x7E) return static_cast<char>(b);
  if (b >= 0xB0 && b <= 0xDF) return BlockStandIns[b - 0xB0];
  return '?';
}

constexpr std::array<Utf8Glyph, 256> MakeAsciiGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int b = 0; b < 256; ++b) glyphs[static_cast<std::size_t>(b)] = {{StandIn(b)}, 1};
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> AsciiGlyphs = MakeAsciiGlyphs();

/// Whether `name`, a locale name (language_territory.codeset@modifier), has the codeset UTF-8.
bool NamesUtf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  name = name.substr(0, name.find('@'));
  char folded[5];
  if (name.size() > sizeof folded) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    folded[k] = name[k] >= 'A' && name[k] <= 'Z' ? static_cast<char>(name[k] - 'A' + 'a') : name[k];
  const std::string_view codeset(folded, name.size());
  return codeset == "utf-8" || codeset == "utf8";
}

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

constexpr std::string_view RestorePrefix =
    "\x1b[m"      // attributes reset
    "\x1b[r"      // scroll region: the whole terminal
    "\x1b[?7h"    // autowrap on
    "\x1b[?25h";  // cursor shown

/// The glyph, with 0x00 and 0x20 taken as one.
inline unsigned char GlyphId(unsigned char ch) { return ch == 0 ? ' ' : ch; }

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  if (row != 1 || column != 1) AppendNumber(out, row);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

void BlankRows(TerminalView& v, int top, int bottom) {
  for (int r = top; r <= bottom; ++r) {
    std::memset(v.shown[r - 1].ch, ' ', ScreenColumns);
    std::memset(v.shown[r - 1].attr, StartAttribute, ScreenColumns);
  }
}

struct Renderer {
  const Screen& s;
  TerminalView& v;
  std::string& out;
  const std::array<Utf8Glyph, 256>& glyphs = v.charset == Charset::Utf8 ? Glyphs : AsciiGlyphs;

  int Pen(unsigned char attr) const { return v.color ? ColorPen(attr) : 0; }

  /// Whether a blank sent or a cell cleared now gets the screen's background.
  bool OnScreenBackground() const { return !v.color || v.sgr > 0; }

  /// Puts the screen's background in force before a blank, a clear or a scroll.
  void TakeScreenBackground() {
    if (!OnScreenBackground()) SetPen(1 + LightGray);
  }

  bool Same(Cell model, Cell shown) const {
    if (GlyphId(model.ch) != GlyphId(shown.ch)) return false;
    return ShowsBlank(model.ch) || Pen(model.attr) == Pen(shown.attr);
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
        if (end - c >= 6) {  // a run of blanks: erase it (ECH) rather than send each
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
      const Utf8Glyph& g = glyphs[cell.ch];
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
      out += "\x1b[r";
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
        out += "\x1b[?25h";
        v.cursorShown = 1;
      }
    }
  }
};

}  // namespace

std::string_view Glyph(unsigned char byte) {
  const Utf8Glyph& g = Glyphs[byte];
  return {g.bytes, g.size};
}

char AsciiGlyph(unsigned char byte) { return AsciiGlyphs[byte].bytes[0]; }

Charset TerminalCharset(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang})
    if (name != nullptr && name[0] != '\0') return NamesUtf8(name) ? Charset::Utf8 : Charset::Ascii;
  return Charset::Ascii;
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

std::string_view UndrawnTerminalRestore() {
  return "\x1b[m"      // attributes reset
         "\x1b[?7h"    // autowrap on
         "\x1b[?25h";  // cursor shown
}

namespace {

char* PutNumber(char* out, int n) {
  char digits[8];
  int size = 0;
  do {
    digits[size++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && size < 8);
  while (size > 0) *out++ = digits[--size];
  return out;
}

char* Put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

}  // namespace

std::string_view HandBackBytes(char (&out)[HandOverRoom], int column, int row) {
  static_assert(1 + RestorePrefix.size() + sizeof "\x1b[25;80H" <= HandOverRoom);
  char* p = out;
  *p++ = CancelSequence;
  if (row == 0) {
    p = Put(p, UndrawnTerminalRestore());
  } else {
    p = Put(p, RestorePrefix);
    *p++ = '\x1b';
    *p++ = '[';
    p = PutNumber(p, row);
    *p++ = ';';
    p = PutNumber(p, column);
    *p++ = 'H';
  }
  return std::string_view(out, static_cast<std::size_t>(p - out));
}

std::string_view RetakeBytes(char (&out)[HandOverRoom], bool cursorHidden) {
  char* p = Put(out, TerminalSetup());
  if (cursorHidden) p = Put(p, "\x1b[?25l");
  return std::string_view(out, static_cast<std::size_t>(p - out));
}

namespace {

/// The columns of row `row` up to its last one that does not show as a blank.
int ShownWidth(const Screen& screen, int row) {
  int c = ScreenColumns;
  while (c > 0 && ShowsBlank(Row(screen, row).ch[c - 1])) --c;
  return c;
}

void AppendPlainRow(const Screen& screen, int row, Charset charset, std::string& out) {
  const int width = ShownWidth(screen, row);
  for (int c = 1; c <= width; ++c) {
    const unsigned char ch = Row(screen, row).ch[c - 1];
    if (charset == Charset::Ascii)
      out += AsciiGlyph(ch);
    else
      out += Glyph(ch);
  }
}

}  // namespace

void RenderRestore(const Screen& screen, const TerminalView& view, std::string& out) {
  out += RestorePrefix;
  AppendMove(out, screen.column < view.columns ? screen.column : view.columns,
             screen.row < view.rows ? screen.row : view.rows);
  // A cursor below the terminal's last row, past text the terminal cannot show: the rows down to
  // it follow as plain lines, each scrolling the terminal by one, so that the last line the
  // program wrote is seen. Output processing is still off here.
  const int last = screen.column == 1 ? screen.row - 1 : screen.row;
  bool hidden = false;
  for (int r = view.rows + 1; r <= last; ++r) hidden = hidden || ShownWidth(screen, r) > 0;
  if (!hidden) return;
  for (int r = view.rows + 1; r <= last; ++r) {
    out += "\r\n";
    AppendPlainRow(screen, r, view.charset, out);
  }
  if (screen.column == 1) out += "\r\n";
}

void RenderPlain(const Screen& screen, std::string& out, Charset charset) {
  int last = ScreenRows;
  while (last > 0 && ShownWidth(screen, last) == 0) --last;
  for (int r = 1; r <= last; ++r) {
    AppendPlainRow(screen, r, charset, out);
    out += '\n';
  }
}

}  // namespace twin
