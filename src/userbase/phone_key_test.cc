#include "userbase/phone_key.h"

#include <gtest/gtest.h>

#include <string>

namespace twin {
namespace {

// The field is padded with NULs to its full width, as the base's own system leaves it.
std::string Key(std::string phone) {
  phone.resize(PhoneSize, '\0');
  FieldString key;
  NormalizePhone(std::span<const unsigned char, PhoneSize>(
                     reinterpret_cast<const unsigned char*>(phone.data()), PhoneSize),
                 key);
  return std::string(key.View());
}

std::string Name(std::string field) {
  field.resize(NameSize, '\0');
  FieldString name;
  MakeDisplayName(std::span<const unsigned char, NameSize>(
                      reinterpret_cast<const unsigned char*>(field.data()), NameSize),
                  name);
  return std::string(name.View());
}

TEST(PhoneKey, PrefixFormsAndLocalForms) {
  struct Case {
    std::string phone, key;
  } cases[] = {
      {"7 095 123-4567", "123-4567"},  // row 1
      {"7 0951234567", "123-4567"},    // row 2
      {"7 095-123-4567", "-123-4567"}, // row 2 blanks five positions only
      {"095-123-4567", "123-4567"},    // row 3
      {"70951234567", "123-4567"},     // row 4
      {"(095)-123-4567", "123-4567"},  // row 5
      {"7(095)-123-4567", "123-4567"}, // row 6
      {"7(095)123-4567", "123-4567"},  // row 7
      {"7-095-123-4567", "123-4567"},  // row 8
      {"0951234567", "123-4567"},      // row 9
      {"(095) 123 4567", "123-4567"},  // row 10
      {"095 123-45-67", "123-45 67"},
      {"123-45=67", "123-45 67"},
      {"123=4567", "123-4567"},
      {"123 45 67", "123-4567"},
      {"12-3456", "12--3456"},
      {"1234-5678", "1234-5678"},
      {"8(095)123-4567", "8(095)123-4567"},
      {"123-456-789", "123-456-789"},
      {"123456", "123456"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},  // 15 characters, nothing to drop
      {std::string("123\0" "4567", 8), "123-4567"},  // a NUL inside is dropped like a space
      {" 7 095 1234567", "70951234567"},   // a prefix that does not start the field stays
      {std::string("\0" "7 095 1234567", 14), "70951234567"},
      {"7 095 095 1234", "095-1234"},      // only one prefix is removed
      {"", ""},
      {"               ", ""},
      {std::string(" \0 \0 ", 5), ""},
      {"095", ""},
      {"7 095", ""},
      {"\x1b[2J", "\x1b[2J"},  // any other byte stays in the key
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, Key(c.phone)) << "phone: " << c.phone;
}

TEST(DisplayName, DropsNulsAndKeepsEverythingElse) {
  EXPECT_EQ("ABCD", Name(std::string("AB\0CD", 5)));
  EXPECT_EQ("", Name(""));
  EXPECT_EQ("  USER ONE  ", Name("  USER ONE  "));
  EXPECT_EQ("X\r\n\x1b\x9b", Name(std::string("\0X\r\n\x1b\0\x9b", 7)));
  std::string full(NameSize, 'N');
  full[35] = 'Z';
  EXPECT_EQ(full, Name(full));
}

}  // namespace
}  // namespace twin
