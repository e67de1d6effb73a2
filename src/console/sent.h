#pragma once
// What the terminal shows once it has taken the first bytes of an update: the renderer's own
// output read back, unit by unit (a control sequence, a glyph, a control character), onto the
// view it was rendered from. An update the terminal could not take whole is then put off with
// the view exactly as far as it went, and the next update mends the difference.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/terminal.h"

namespace twin {

/// The size of the unit that starts `bytes` (the renderer's output): a whole control sequence,
/// a whole glyph or one control character; at most the size of `bytes`.
std::size_t UnitSize(std::string_view bytes);

/// Takes the whole units at the start of `bytes` onto `view`, as the terminal shows them; returns
/// how many bytes they are. A unit cut off at the end of `bytes` is left out.
std::size_t TakeSent(TerminalView& view, std::string_view bytes);

/// An update the terminal took only the first `sent` bytes of, put off: `view`, the view it was
/// rendered from, taken as far as the terminal got; the rest of a unit it took part of set in
/// `owed`, to go before anything else; and `changes`, the model's since the update, widened to
/// every row (and the clear of `updateChanges` where it did not go out), so that the next update
/// mends the difference.
void PutOff(TerminalView& view, std::string_view update, std::size_t sent,
            const ScreenChanges& updateChanges, ScreenChanges& changes, std::string& owed);

}  // namespace twin
