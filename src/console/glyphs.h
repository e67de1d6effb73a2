#pragma once
// The display character set: each cell byte's glyph, in UTF-8 and as a 7-bit stand-in, and the
// charset a terminal takes as its locale names it. No glyph is a control character, so no byte
// of the data ever reaches a terminal raw.

#include <array>
#include <string_view>

namespace twin {

/// The display character set: the UTF-8 glyph shown for a cell byte (code page 866 above 0x7F,
/// the PC glyphs for 0x01-0x1F and 0x7F, a blank for 0x00). Never a control character.
std::string_view Glyph(unsigned char byte);

/// The 7-bit stand-in for a cell byte's glyph: the glyph itself where it is ASCII, a blank for
/// the blank cells, box drawing as '|', '-' or '+' by its shape, shades and blocks as '#', and
/// '?' for everything else.
char AsciiGlyph(unsigned char byte);

/// How the terminal renderer sends glyphs. A terminal that is not in UTF-8 mode would read the
/// UTF-8 continuation bytes 0x80-0x9F as C1 controls, so it is sent 7-bit bytes only.
enum class Charset { Utf8, Ascii };

/// The charset of the terminal, as the locale in force names it: UTF-8 when the first of
/// LC_ALL, LC_CTYPE and LANG that is set and not empty has the codeset UTF-8 ("UTF-8" or "utf8"
/// in any case, after the '.' and before any '@', or as the whole name); 7-bit otherwise, for an
/// unset locale and for "C" and "POSIX" too.
Charset TerminalCharset(const char* lcAll, const char* lcCtype, const char* lang);

/// A cell byte that shows as a blank (0x00, 0x20, 0xFF): its colour cannot be seen.
inline bool ShowsBlank(unsigned char byte) { return byte == 0x00 || byte == 0x20 || byte == 0xFF; }

/// A glyph's bytes as a renderer sends them: one to three bytes of UTF-8, or one 7-bit byte.
struct GlyphBytes {
  char bytes[3];
  unsigned char size;
};
using GlyphTable = std::array<GlyphBytes, 256>;

/// The glyphs of every cell byte in `charset`, by byte.
const GlyphTable& Glyphs(Charset charset);

}  // namespace twin
