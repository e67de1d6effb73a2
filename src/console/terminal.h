#pragma once
// The renderers: the screen model turned into bytes, as pure functions into a std::string. The
// terminal renderer sends ECMA-48/VT sequences that every current terminal understands and only
// what changed since the last update; the plain renderer prints the final screen as text. Every
// cell byte goes out through the glyph map, so no byte of the data ever reaches the terminal raw.

#include <string>
#include <string_view>

#include "console/screen.h"

namespace twin {

/// The display character set: the UTF-8 glyph shown for a cell byte (code page 866 above 0x7F,
/// the PC glyphs for 0x01-0x1F and 0x7F, a blank for 0x00). Never a control character.
std::string_view Glyph(unsigned char byte);

/// A cell byte that shows as a blank (0x00, 0x20, 0xFF): its colour cannot be seen.
inline bool ShowsBlank(unsigned char byte) { return byte == 0x00 || byte == 0x20 || byte == 0xFF; }

/// The SGR sequence that sets the foreground of `attr` (SGR 39 for the terminal's own).
std::string_view ForegroundSgr(unsigned char attr);

/// What the terminal shows, as far as the renderer has told it; its sizes are the terminal's.
struct TerminalView {
  Cell shown[ScreenRows][ScreenColumns];
  int columns = ScreenColumns, rows = ScreenRows;
  bool color = true;        ///< false under NO_COLOR: no colour at all
  bool cleared = false;     ///< the renderer has cleared the whole terminal (scrolls are safe)
  bool redraw = false;      ///< the next update clears and repaints everything (after a resize)
  int cursorColumn = 0, cursorRow = 0;  ///< the terminal's cursor, 0 when unknown
  int sgr = -1;             ///< the foreground in force (index of ForegroundSgr's table), -1 unknown
  int regionTop = 0, regionBottom = 0;  ///< the scroll region set, 0 for the whole terminal
  int cursorShown = -1;     ///< -1 unknown
};

/// Starts a view of a terminal of that size whose contents are unknown (taken as the model's).
void StartView(TerminalView& view, const Screen& screen, int columns, int rows, bool color);

/// The bytes that take the terminal from `view` to `screen`, as far as `screen.changes` says
/// what changed since the last update; updates `view`. The caller clears `screen.changes` after
/// it. Appends nothing when nothing visible changed.
void RenderUpdate(const Screen& screen, TerminalView& view, std::string& out);

/// The bytes sent once at start-up: autowrap off, attributes reset.
std::string_view TerminalSetup();

/// The bytes that leave the terminal as found: attributes and scroll region reset, autowrap on,
/// cursor shown, then the cursor moved to the model's (clamped to the terminal).
void RenderRestore(const Screen& screen, const TerminalView& view, std::string& out);
std::string_view TerminalRestorePrefix();  ///< the restore without the cursor move

/// The final screen as text: rows 1 to the last non-blank row, trailing blanks removed, each
/// ended by a line feed.
void RenderPlain(const Screen& screen, std::string& out);

}  // namespace twin
