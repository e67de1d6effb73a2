#include "userbase/phone_key.h"

#include <algorithm>
#include <cstring>

namespace twin {
namespace {

// Tried in this order; where one form begins another, the longer stands first.
constexpr std::string_view PhonePrefixes[] = {
    "7 095 ", "7 095", "095-", "7095", "(095)-", "7(095)-", "7(095)", "7-095-", "095", "(095)",
};

}  // namespace

void MakeDisplayName(std::span<const unsigned char, NameSize> field, FieldString& name) {
  // Names are mostly text followed by NUL filler: copy up to the first NUL in one move, then
  // keep whatever else follows it.
  const unsigned char* const end = field.data() + NameSize;
  const auto* nul = static_cast<const unsigned char*>(std::memchr(field.data(), 0, NameSize));
  if (nul == nullptr) nul = end;
  std::size_t size = static_cast<std::size_t>(nul - field.data());
  std::copy(field.data(), nul, name.bytes);
  unsigned char after = 0;
  for (const unsigned char* c = nul; c != end; ++c) after |= *c;
  if (after != 0) {
    for (const unsigned char* c = nul; c != end; ++c)
      if (*c != 0) name.bytes[size++] = static_cast<char>(*c);
  }
  name.size = static_cast<std::uint8_t>(size);
}

void NormalizePhone(std::span<const unsigned char, PhoneSize> field, FieldString& key) {
  char work[PhoneSize];
  std::copy(field.begin(), field.end(), work);

  for (std::string_view prefix : PhonePrefixes) {
    if (std::string_view(work, prefix.size()) == prefix) {
      std::fill_n(work, prefix.size(), ' ');
      break;
    }
  }

  char* out = key.bytes;  // StrippedPhone: no spaces, no NULs
  for (char c : work)
    if (c != ' ' && c != '\0') *out++ = c;
  key.size = static_cast<std::uint8_t>(out - key.bytes);

  char* k = key.bytes;
  if (key.size == 9 && (k[6] == '-' || k[6] == '=')) {
    k[6] = ' ';
  } else if (key.size == 8 && k[3] == '=') {
    k[3] = '-';
  } else if (key.size == 7) {
    std::copy_backward(k + 3, k + 7, k + 8);
    k[3] = '-';
    key.size = 8;
  }
}

}  // namespace twin
