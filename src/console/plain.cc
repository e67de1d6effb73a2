#include "console/plain.h"

#include "console/glyphs.h"

namespace twin {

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

void RenderPlain(const Screen& screen, std::string& out, Charset charset) {
  int last = ScreenRows;
  while (last > 0 && ShownWidth(screen, last) == 0) --last;
  for (int r = 1; r <= last; ++r) {
    AppendPlainRow(screen, r, charset, out);
    out += '\n';
  }
}

}  // namespace twin
