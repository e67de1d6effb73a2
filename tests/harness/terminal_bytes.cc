/*
 * Scans the output from left to right, one whole unit at a time: a plain character or control, a
 * CSI sequence, or a UTF-8 character. The index moves on only past what was accepted, so the
 * offset returned is where the offending unit starts, not the byte inside it that broke it.
 */
#include "harness/terminal_bytes.h"

#include "testkit/utf8.h"

namespace twin::testing {
namespace {

constexpr unsigned char Escape = 0x1B, Cancel = 0x18;

bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

}  // namespace

std::size_t ForeignByte(std::string_view out, bool cancelAllowed) {
  // Unsigned, as a plain char may be signed and bytes from 0x80 up would then compare as negative.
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
      // In ESC [ ? 2 5 l the loops pass "?25", and l (0x6C) ends the sequence.
      if (i < out.size() && Between(at(i), 0x40, 0x7E)) {
        ++i;
        continue;
      }
      // The index already stands on the CAN, which the next turn accepts.
      if (cutByCancel(i)) continue;
      return start;
    }
    // UTF-8: a whole printable character.
    const Utf8Sequence u = ReadUtf8(out.substr(i));
    if (u.length == 0) return i;
    if (u.present < u.length) {
      if (cutByCancel(i + u.present)) {
        i += u.present;
        continue;
      }
      return i;
    }
    if (!PrintableUtf8(u)) return i;
    i += u.length;
  }
  return std::string_view::npos;
}

}  // namespace twin::testing
