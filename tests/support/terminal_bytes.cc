/*
 * Scans terminal output for the first byte that is neither printable text, one of a few plain
 * controls, nor part of a complete CSI sequence.
 */
#include "support/terminal_bytes.h"

#include <cstdint>

namespace twin::testing {
namespace {

constexpr unsigned char Escape = 0x1B, Cancel = 0x18;

bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

}  // namespace

// Returns the index where the offending piece starts, or npos when the whole output passes. For a
// broken sequence that is its Escape or lead byte, not the byte that broke it. Tab and DEL count
// as foreign.
std::size_t ForeignByte(std::string_view out, bool cancelAllowed) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
  // A piece cut short is fine only when CAN follows it at once.
  const auto cutByCancel = [&](std::size_t i) {
    return cancelAllowed && i < out.size() && at(i) == Cancel;
  };
  std::size_t i = 0;
  while (i < out.size()) {
    const unsigned char c = at(i);
    if (Between(c, 0x20, 0x7E) || c == '\r' || c == '\n' || c == '\b' || c == '\a' ||
        (cancelAllowed && c == Cancel)) {
      ++i;
      continue;
    }
    if (c == Escape) {
      const std::size_t start = i;
      if (i + 1 >= out.size() || at(i + 1) != '[') {
        if (cutByCancel(i + 1)) {
          ++i;
          continue;
        }
        return start;
      }
      i += 2;
      while (i < out.size() && Between(at(i), 0x30, 0x3F)) ++i;  // parameters
      while (i < out.size() && Between(at(i), 0x20, 0x2F)) ++i;  // intermediates
      if (i < out.size() && Between(at(i), 0x40, 0x7E)) {
        ++i;
        continue;
      }
      // The index stays on the CAN, which the next round accepts as a plain control.
      if (cutByCancel(i)) continue;
      return start;
    }
    // UTF-8: a lead byte, its continuation bytes, and a code point that is printable.
    const std::size_t length = Between(c, 0xC2, 0xDF)   ? 2
                               : Between(c, 0xE0, 0xEF) ? 3
                               : Between(c, 0xF0, 0xF4) ? 4
                                                        : 0;
    if (length == 0) return i;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
    // 94 82 starts as 2, becomes 0x94, then 0x2502, the "│".
    std::uint32_t cp = c & (0x7F >> length);
    std::size_t k = 1;
    for (; k < length && i + k < out.size() && (at(i + k) & 0xC0) == 0x80; ++k)
      cp = (cp << 6) | (at(i + k) & 0x3F);
    if (k < length) {
      if (cutByCancel(i + k)) {
        i += k;
        continue;
      }
      return i;
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // Code points below 0xA0 that get here are the C1 controls, 0x80 to 0x9F, which a terminal may
    // obey instead of showing.
    if (overlong || surrogate || cp < 0xA0 || cp > 0x10FFFF) return i;
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace twin::testing
