#pragma once
// The terminal renderer: the screen model turned into bytes, as pure functions into a
// std::string. It sends ECMA-48/VT sequences that every current terminal understands and only
// what changed since the last update, with the glyphs in UTF-8 or, for a terminal that does not
// speak it, as 7-bit stand-ins. Every cell byte goes out through the glyph map (glyphs.h), so no
// byte of the data ever reaches the terminal raw.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/glyphs.h"
#include "console/screen.h"

namespace twin {

/// What the terminal shows, as far as the renderer has told it; its sizes are the terminal's.
struct TerminalView {
  RowCells shown[ScreenRows];
  int columns = ScreenColumns, rows = ScreenRows;
  bool color = true;        ///< false under NO_COLOR: no colour at all
  Charset charset = Charset::Utf8;  ///< how glyphs are sent
  bool cleared = false;     ///< the renderer has cleared the whole terminal (scrolls are safe)
  bool redraw = false;      ///< the next update clears and repaints everything (after a resize)
  int cursorColumn = 0, cursorRow = 0;  ///< the terminal's cursor, 0 when unknown
  int sgr = -1;             ///< the pen in force: 0 after a reset, 1 + c colour c on black, -1 unknown
  int regionTop = 0, regionBottom = 0;  ///< the scroll region set, 0 for the whole terminal
  int cursorShown = -1;     ///< -1 unknown
  /// The terminal erases (ED, ECH, a scroll's new row) in the pen's colour. Without it (GNU
  /// screen by default) a cleared cell shows the terminal's own background until a blank is
  /// written there, so the renderer paints every blank cell of the screen itself.
  bool eraseInPen = true;
};

/// The attribute `shown` holds for a cell the terminal erased: a blank on the screen's background
/// where the terminal erases in the pen's colour (or there are no colours), else a blank on the
/// terminal's own background, which no cell of the model ever is.
inline constexpr unsigned char UnpaintedBlank = 0x77;
inline unsigned char ErasedAttribute(const TerminalView& view) {
  return view.color && !view.eraseInPen ? UnpaintedBlank : StartAttribute;
}

/// Whether the terminal erases in the pen's colour: not inside GNU screen (STY set, or TERM
/// screen*, unless tmux, which erases so itself, is the terminal: TMUX set), nor where its
/// description says it does not (`described` 0; 1 where it says it does, -1 where there is none).
bool ErasesInPen(const char* term, const char* sty, const char* tmux, int described);

/// Starts a view of a terminal of that size whose contents are unknown (taken as the model's).
void StartView(TerminalView& view, const Screen& screen, int columns, int rows, bool color,
               Charset charset = Charset::Utf8);

/// The bytes that take the terminal from `view` to `screen`, as far as `screen.changes` says
/// what changed since the last update; updates `view`. The caller clears `screen.changes` after
/// it. Appends nothing when nothing visible changed.
void RenderUpdate(const Screen& screen, TerminalView& view, std::string& out);

/// The bytes sent once at start-up: autowrap off, attributes reset.
std::string_view TerminalSetup();

/// Appends the restore before anything was drawn: attributes reset, autowrap on, cursor shown. No
/// scroll region was set then, and a reset of it would move the cursor home, into the text the
/// terminal showed before the program.
void AppendUndrawnRestore(std::string& out);

/// CAN: ends an escape sequence that a write cut in the middle (the terminal ignores it else).
inline constexpr char CancelSequence = '\x18';

/// Room for the bytes that hand the terminal over at a signal.
inline constexpr std::size_t HandOverRoom = 48;

/// The lowest row of `screen` that shows text (a glyph other than a blank), 0 when none does:
/// the shell continues on the row below it.
int LowestTextRow(const Screen& screen);

/// What a signal's handler writes to give the terminal back: CAN, then the restore with the
/// cursor at column 1 of `row` (on the terminal), and a line end after it when `lineFeed` (the
/// text reaches the terminal's last row); or the undrawn restore when `row` is 0. Made ahead of
/// the signal, since a handler may not allocate.
std::string_view HandBackBytes(char (&out)[HandOverRoom], int row, bool lineFeed = false);

/// What taking the terminal again after a stop writes: the setup, then the cursor hidden if it
/// was.
std::string_view RetakeBytes(char (&out)[HandOverRoom], bool cursorHidden);

/// The bytes that leave the terminal as found: attributes and scroll region reset, autowrap on,
/// cursor shown, then the cursor at column 1 of the row below the lowest that shows text, so
/// that nothing the shell writes next mixes with the screen. Rows with text below the terminal's
/// last one (a terminal smaller than the screen) follow as plain lines, so the last is seen.
void RenderRestore(const Screen& screen, const TerminalView& view, std::string& out);

}  // namespace twin
