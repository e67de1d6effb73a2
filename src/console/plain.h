#pragma once
// The plain renderer: the final screen as text, with no escape sequence, by the terminal's
// charset rule when it goes to a terminal and in UTF-8 otherwise.

#include <cstddef>
#include <span>
#include <string>

#include "console/glyphs.h"
#include "console/screen.h"

namespace twin {

/// The final screen as text: rows 1 to the last non-blank row, trailing blanks removed, each
/// ended by a line feed; in UTF-8, or in 7-bit stand-ins for a terminal that needs them.
void RenderPlain(const Screen& screen, std::string& out, Charset charset = Charset::Utf8);

/// The most bytes of the final screen as text: every cell a glyph of three bytes, every row its
/// line feed.
constexpr std::size_t PlainScreenRoom =
    ScreenRows * (ScreenColumns * sizeof GlyphBytes::bytes + 1);

/// The same into `out`, needing no memory: the bytes written.
std::size_t RenderPlain(const Screen& screen, Charset charset, std::span<char, PlainScreenRoom> out);

/// The columns of row `row` up to its last one that does not show as a blank.
int ShownWidth(const Screen& screen, int row);

/// Row `row`'s glyphs up to ShownWidth, in `charset`.
void AppendPlainRow(const Screen& screen, int row, Charset charset, std::string& out);

}  // namespace twin
