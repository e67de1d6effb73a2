#pragma once
// The UTF-8 rule of what may reach a terminal or the printed screen, for the tests and the fuzz
// targets: a character is whole, in its shortest form, no surrogate, and printable (no C0 or C1
// control, so U+00A0 or above when it takes more than one byte).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace twin::testing {

/// The multi-byte character that a text starts with, as far as it goes.
struct Utf8Sequence {
  std::size_t length = 0;   ///< bytes its lead byte announces, 2 to 4; 0 when it is no lead byte
  std::size_t present = 0;  ///< the lead byte and the continuation bytes that follow it, <= length
  std::uint32_t codePoint = 0;  ///< when present == length
};

inline Utf8Sequence ReadUtf8(std::string_view text) {
  Utf8Sequence s;
  if (text.empty()) return s;
  const auto lead = static_cast<unsigned char>(text[0]);
  // C0 and C1 as lead bytes could only start overlong forms; F5 and above lead past U+10FFFF.
  s.length = lead >= 0xC2 && lead <= 0xDF   ? 2
             : lead >= 0xE0 && lead <= 0xEF ? 3
             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                            : 0;
  if (s.length == 0) return s;
  std::uint32_t cp = lead & (0x7F >> s.length);
  s.present = 1;
  for (; s.present < s.length && s.present < text.size(); ++s.present) {
    const auto b = static_cast<unsigned char>(text[s.present]);
    if ((b & 0xC0) != 0x80) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (s.present == s.length) s.codePoint = cp;
  return s;
}

/// Whether `s` is a whole printable character in its shortest form.
inline bool PrintableUtf8(const Utf8Sequence& s) {
  if (s.length == 0 || s.present < s.length) return false;
  const std::uint32_t cp = s.codePoint;
  const bool overlong = (s.length == 3 && cp < 0x800) || (s.length == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  return !overlong && !surrogate && cp >= 0xA0 && cp <= 0x10FFFF;
}

}  // namespace twin::testing
