// Every cell byte's glyph against references that owe nothing to the program's own table: the C
// library's code page 866 conversion for the upper half, ASCII for the printable lower half, and
// the PC's glyphs for the control bytes, written out here as the characters they are.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "console/glyphs.h"

namespace twin {
namespace {

// The glyphs of 0x01-0x1F, then of 0x7F, as a PC's text screen draws them.
constexpr const char* ControlGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr const char* DeleteGlyph = "⌂";

// Byte `b` of code page 866 in UTF-8, as the C library converts it.
std::string Cp866(iconv_t cd, unsigned char b) {
  char in[1] = {static_cast<char>(b)};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return "?";
  return std::string(out, sizeof out - outLeft);
}

TEST(GlyphReference, EveryByteShowsItsCodePage866OrPcGlyph) {
  const iconv_t cd = iconv_open("UTF-8", "CP866");
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd) << "the C library has no CP866 conversion";
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    std::string want;
    if (b < 0x20)
      want = ControlGlyphs[b];
    else if (b < 0x7F)
      want = std::string(1, static_cast<char>(b));
    else if (b == 0x7F)
      want = DeleteGlyph;
    else
      want = Cp866(cd, byte);
    EXPECT_EQ(want, Glyph(byte)) << "byte 0x" << std::hex << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace twin
