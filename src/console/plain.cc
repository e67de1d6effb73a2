#include "console/plain.h"

#include "console/glyphs.h"

namespace twin {

int ShownWidth(const Screen& screen, int row) {
  int c = ScreenColumns;
  while (c > 0 && ShowsBlank(Row(screen, row).ch[c - 1])) --c;
  return c;
}

namespace {

/// Row `row`'s glyphs up to ShownWidth, in `charset`, put at `out`: the end of what was put.
char* PutPlainRow(const Screen& screen, int row, Charset charset, char* out) {
  const GlyphTable& glyphs = Glyphs(charset);
  const int width = ShownWidth(screen, row);
  for (int c = 1; c <= width; ++c) {
    const GlyphBytes& glyph = glyphs[Row(screen, row).ch[c - 1]];
    for (unsigned char k = 0; k < glyph.size; ++k) *out++ = glyph.bytes[k];
  }
  return out;
}

}  // namespace

void AppendPlainRow(const Screen& screen, int row, Charset charset, std::string& out) {
  char text[ScreenColumns * sizeof GlyphBytes::bytes];
  out.append(text, static_cast<std::size_t>(PutPlainRow(screen, row, charset, text) - text));
}

std::size_t RenderPlain(const Screen& screen, Charset charset, std::span<char, PlainScreenRoom> out) {
  int last = ScreenRows;
  while (last > 0 && ShownWidth(screen, last) == 0) --last;
  char* end = out.data();
  for (int r = 1; r <= last; ++r) {
    end = PutPlainRow(screen, r, charset, end);
    *end++ = '\n';
  }
  return static_cast<std::size_t>(end - out.data());
}

void RenderPlain(const Screen& screen, std::string& out, Charset charset) {
  char text[PlainScreenRoom];
  out.append(text, RenderPlain(screen, charset, text));
}

}  // namespace twin
