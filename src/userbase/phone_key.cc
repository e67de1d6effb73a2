#include "userbase/phone_key.h"

#include <algorithm>

namespace twin {
namespace {

// Tried in this order; where one form begins another, the longer stands first.
constexpr std::string_view PhonePrefixes[] = {
    "7 095 ", "7 095", "095-", "7095", "(095)-", "7(095)-", "7(095)", "7-095-", "095", "(095)",
};

}  // namespace

void MakeDisplayName(std::span<const unsigned char, NameSize> field, FieldString& name) {
  name.size = 0;
  for (unsigned char c : field)
    if (c != 0) name.bytes[name.size++] = static_cast<char>(c);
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
  key.size = static_cast<std::size_t>(out - key.bytes);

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
