// Any 460 bytes as a user record: the display name and the phone key that MakeDisplayName and
// NormalizePhone derive from it must keep their invariants, checked from the results backwards:
//  - the name is the name field without its NULs, so at most 36 bytes and none of them NUL;
//  - the key is at most 15 bytes, never 7 (those become 8), holds no NUL, and holds a space only
//    at position 7 of a 9-byte key (the rewritten "-" or "=", which therefore never stands
//    there); an 8-byte key never has "=" at position 4;
//  - undoing the length rule gives the field's non-blank bytes, less at most one leading prefix
//    form (7 095, 095-, (095)-, ... with their blanks dropped).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "userbase/phone_key.h"
#include "userbase/user_base.h"

namespace {

// The prefix forms as they stand once blanks are dropped.
constexpr std::string_view StrippedPrefixes[] = {"7095",   "095-",   "(095)-", "7(095)-",
                                                 "7(095)", "7-095-", "095",    "(095)"};

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The lengths the rule may have started from, given the key it produced.
std::vector<std::string> StrippedCandidates(std::string_view key) {
  std::vector<std::string> out;
  std::string k(key);
  if (k.size() == 9 && k[6] == ' ') {
    out.push_back(k.substr(0, 6) + "-" + k.substr(7));
    out.push_back(k.substr(0, 6) + "=" + k.substr(7));
  } else if (k.size() == 8 && k[3] == '-') {
    out.push_back(k);
    out.push_back(k.substr(0, 3) + "=" + k.substr(4));
    out.push_back(k.substr(0, 3) + k.substr(4));
  } else {
    out.push_back(k);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char record[twin::RecordSize] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  std::span<const unsigned char, twin::NameSize> nameField(record + twin::NameOffset,
                                                           twin::NameSize);
  std::span<const unsigned char, twin::PhoneSize> phoneField(record + twin::PhoneOffset,
                                                             twin::PhoneSize);

  twin::FieldString name, key;
  twin::MakeDisplayName(nameField, name);
  twin::NormalizePhone(phoneField, key);

  std::string expectedName;
  for (unsigned char c : nameField)
    if (c != 0) expectedName += static_cast<char>(c);
  Require(name.View() == expectedName, "name is the field without its NULs");

  const std::string_view k = key.View();
  Require(k.size() <= twin::PhoneSize, "key fits the phone field");
  Require(k.size() != 7, "no key of 7 bytes");
  Require(k.find('\0') == std::string_view::npos, "no NUL in a key");
  for (std::size_t i = 0; i < k.size(); ++i)
    Require(k[i] != ' ' || (k.size() == 9 && i == 6), "a space only at 7 of a 9-byte key");
  if (k.size() == 9) Require(k[6] != '-' && k[6] != '=', "9 bytes: 7th rewritten");
  if (k.size() == 8) Require(k[3] != '=', "8 bytes: no = at position 4");

  std::string nonBlank;
  for (unsigned char c : phoneField)
    if (c != 0 && c != ' ') nonBlank += static_cast<char>(c);
  bool explained = false;
  for (const std::string& stripped : StrippedCandidates(k)) {
    if (stripped == nonBlank) explained = true;
    for (std::string_view prefix : StrippedPrefixes)
      if (nonBlank.starts_with(prefix) && nonBlank.substr(prefix.size()) == stripped)
        explained = true;
  }
  Require(explained,
          "key is the field's non-blank bytes, less one prefix, through the length rule");
  // No prefix can match a field that does not start with one of its first characters.
  if (record[twin::PhoneOffset] != '7' && record[twin::PhoneOffset] != '0' &&
      record[twin::PhoneOffset] != '(') {
    bool plain = false;
    for (const std::string& stripped : StrippedCandidates(k)) plain = plain || stripped == nonBlank;
    Require(plain, "no prefix removed from a field that cannot start with one");
  }

  // Nothing is kept between calls.
  twin::FieldString again;
  twin::NormalizePhone(phoneField, again);
  Require(again == key, "same field, same key");
  return 0;
}
