#pragma once
// What the program may send to a terminal: printable UTF-8, its own CSI sequences and a few
// controls. Anything else in its output would be a byte of the data escaping raw.

#include <cstddef>
#include <string_view>

namespace twin::testing {

/// The offset of the first byte of `out` that is none of: printable UTF-8 (no C0 or C1
/// character), a whole CSI sequence (ESC [, parameter bytes, intermediate bytes, a final byte),
/// CR, LF, BS or BEL. With `cancelAllowed`, CAN is allowed too, and so is a sequence or a UTF-8
/// character cut short by it (a signal's restore starts with CAN). npos when there is none.
std::size_t ForeignByte(std::string_view out, bool cancelAllowed = false);

}  // namespace twin::testing
