#pragma once
// The two values derived from a user record: the display name and the phone key.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace twin {

constexpr std::size_t NameSize = 36;   ///< bytes of NameField
constexpr std::size_t PhoneSize = 15;  ///< bytes of PhoneField

/// A string of at most 36 bytes held in place, so that reading a record allocates nothing.
struct FieldString {
  std::uint8_t size = 0;  ///< at most NameSize
  char bytes[NameSize] = {};

  std::string_view View() const { return {bytes, size}; }
  friend bool operator==(const FieldString& a, const FieldString& b) { return a.View() == b.View(); }
};

/// The name field without its NUL bytes; every other byte kept, in order.
void MakeDisplayName(std::span<const unsigned char, NameSize> field, FieldString& name);

/// The phone field as a key: one leading prefix form of 7 and 095 blanked, spaces and NULs
/// dropped, and the local forms of 7, 8 and 9 characters rewritten to one shape.
void NormalizePhone(std::span<const unsigned char, PhoneSize> field, FieldString& key);

}  // namespace twin
