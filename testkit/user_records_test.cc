/*
 * Checks the record builder byte by byte and the two benchmark bases by their keys. A record is
 * compared field by field, then by what remains once both fields are cut out, so a stray byte
 * anywhere shows. For the bases, each row goes through MakeRecord and NormalizePhone, so the keys
 * compared come from the stored, padded field and not from the row's text.
 */
#include "testkit/user_records.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "userbase/phone_key.h"
#include "userbase/user_base.h"

namespace twin::testing {
namespace {

std::string Key(const std::string& record) {
  FieldString key;
  NormalizePhone(std::span<const unsigned char, PhoneSize>(
                     reinterpret_cast<const unsigned char*>(record.data()) + PhoneOffset, PhoneSize),
                 key);
  return std::string(key.View());
}

TEST(UserRecords, PutsEachFieldAtItsPlacePaddedWithNulsAndFillsTheRest) {
  struct Case {
    UserRow row;
    char fill;
    std::string name, phone;  // what the fields hold before their NUL padding
  } cases[] = {
      {{"A", "1"}, StrayFill, "A", "1"},
      {{"", ""}, '\0', "", ""},
      {{std::string(40, 'N'), std::string(20, '9')}, StrayFill, std::string(36, 'N'),
       std::string(15, '9')},  // cut to their fields
  };
  for (const Case& c : cases) {
    const std::string record = MakeRecord(c.row, c.fill);
    ASSERT_EQ(RecordSize, record.size());
    std::string name = c.name, phone = c.phone;
    // Padded to the full field width, so the comparison covers the NULs as well.
    name.resize(NameSize, '\0');
    phone.resize(PhoneSize, '\0');
    EXPECT_EQ(name, record.substr(NameOffset, NameSize)) << c.row.name;
    EXPECT_EQ(phone, record.substr(PhoneOffset, PhoneSize)) << c.row.phone;
    std::string rest = record;
    // The phone field goes first: erasing the 36 name bytes before it would move it from 93 to 57.
    // What is left is 460 - 36 - 15 = 409 fill bytes.
    rest.erase(PhoneOffset, PhoneSize).erase(NameOffset, NameSize);
    EXPECT_EQ(std::string(RecordSize - NameSize - PhoneSize, c.fill), rest) << c.row.name;
  }
}

TEST(UserRecords, PutFieldRefusesBytesLongerThanTheField) {
  std::string record = MakeRecord({"OLD", "1"});
  const std::string before = record;
  EXPECT_FALSE(PutField(record, NameOffset, NameSize, std::string(NameSize + 1, 'X')));
  EXPECT_EQ(before, record);
  // 456 + 8 = 464 is beyond 460, though the single byte given would fit.
  EXPECT_FALSE(PutField(record, RecordSize - 4, 8, "X"));  // a field past the record's end
  EXPECT_EQ(before, record);
  EXPECT_TRUE(PutField(record, 36, 3, "AB"));
  // The length 3 is passed because the literal alone would end at its NUL.
  EXPECT_EQ(std::string("AB\0", 3), record.substr(36, 3));
  EXPECT_EQ(before.substr(39), record.substr(39));
}

// The bases the benchmarks measure: the same record reads, every key shared or none.
TEST(UserRecords, TheWorstCaseHasOneKeyAndItsTwinAKeyPerUser) {
  // Sets drop duplicates, so a size of 250 after 250 inserts means no two rows gave the same
  // value.
  std::set<std::string> oneKey, distinct, names;
  for (const UserRow& row : OneKeyUsers()) {
    oneKey.insert(Key(MakeRecord(row)));
    names.insert(row.name);
  }
  for (const UserRow& row : DistinctKeyUsers()) distinct.insert(Key(MakeRecord(row)));
  EXPECT_EQ(std::set<std::string>{"123-4567"}, oneKey);
  EXPECT_EQ(static_cast<std::size_t>(ScannedUsers), distinct.size());
  EXPECT_EQ(static_cast<std::size_t>(ScannedUsers), names.size());
  EXPECT_EQ(OneKeyUsers().size(), DistinctKeyUsers().size());
}

}  // namespace
}  // namespace twin::testing
