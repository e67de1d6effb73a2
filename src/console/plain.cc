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

/// A row's glyphs up to `width` put at `out`, which has room for three bytes a cell: the end of
/// what was put. All three bytes of every glyph are stored and its size counted, so that a cell
/// costs no branch on it.
char* PutPlainRow(const RowCells& cells, int width, const GlyphTable& glyphs, char* out) {
  for (int c = 0; c < width; ++c) {
    const GlyphBytes& glyph = glyphs[cells.ch[c]];
    out[0] = glyph.bytes[0];
    out[1] = glyph.bytes[1];
    out[2] = glyph.bytes[2];
    out += glyph.size;
  }
  return out;
}

}  // namespace

void AppendPlainRow(const Screen& screen, int row, Charset charset, std::string& out) {
  char text[ScreenColumns * sizeof GlyphBytes::bytes];
  const char* end = PutPlainRow(Row(screen, row), ShownWidth(screen, row), Glyphs(charset), text);
  out.append(text, static_cast<std::size_t>(end - text));
}

std::size_t RenderPlain(const Screen& screen, Charset charset, std::span<char, PlainScreenRoom> out) {
  // Each row's width measured once: it also tells the last row that shows anything.
  int widths[ScreenRows];
  int last = 0;
  for (int r = 1; r <= ScreenRows; ++r) {
    widths[r - 1] = ShownWidth(screen, r);
    if (widths[r - 1] > 0) last = r;
  }
  const GlyphTable& glyphs = Glyphs(charset);
  char* end = out.data();
  for (int r = 1; r <= last; ++r) {
    end = PutPlainRow(Row(screen, r), widths[r - 1], glyphs, end);
    *end++ = '\n';
  }
  return static_cast<std::size_t>(end - out.data());
}

void RenderPlain(const Screen& screen, std::string& out, Charset charset) {
  char text[PlainScreenRoom];
  out.append(text, RenderPlain(screen, charset, text));
}

}  // namespace twin
