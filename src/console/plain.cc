#include "console/plain.h"

#include "console/glyphs.h"

namespace twin {

int ShownWidth(const Screen& screen, int row) {
  const unsigned char* const ch = Row(screen, row).ch;
  int c = ScreenColumns;
  while (c > 0 && ShowsBlank(ch[c - 1])) --c;
  return c;
}

namespace {

// A row's glyphs up to `width`, gathered in one buffer and appended to `out` at once: all three
// bytes of every glyph are stored and its size counted, so that a cell costs no branch on it.
void AppendRowGlyphs(const RowCells& cells, int width, const GlyphTable& glyphs, std::string& out) {
  char line[ScreenColumns * 3];
  std::size_t size = 0;
  for (int c = 0; c < width; ++c) {
    const GlyphBytes& g = glyphs[cells.ch[c]];
    line[size] = g.bytes[0];
    line[size + 1] = g.bytes[1];
    line[size + 2] = g.bytes[2];
    size += g.size;
  }
  out.append(line, size);
}

}  // namespace

void AppendPlainRow(const Screen& screen, int row, Charset charset, std::string& out) {
  AppendRowGlyphs(Row(screen, row), ShownWidth(screen, row), Glyphs(charset), out);
}

void RenderPlain(const Screen& screen, std::string& out, Charset charset) {
  int widths[ScreenRows];
  int last = 0;
  for (int r = 1; r <= ScreenRows; ++r) {
    widths[r - 1] = ShownWidth(screen, r);
    if (widths[r - 1] > 0) last = r;
  }
  const GlyphTable& glyphs = Glyphs(charset);
  for (int r = 1; r <= last; ++r) {
    AppendRowGlyphs(Row(screen, r), widths[r - 1], glyphs, out);
    out += '\n';
  }
}

}  // namespace twin
