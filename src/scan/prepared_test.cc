#include "scan/prepared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"

namespace twin {
namespace {

std::string Key(const PreparedRecord& prepared) {
  return std::string(reinterpret_cast<const char*>(prepared.key),
                     strnlen(reinterpret_cast<const char*>(prepared.key), KeyBytes));
}

// A record rewritten in the file between two passes: its prepared record is that of the new
// bytes, whichever byte of either field changed, even one after the NUL filler; a byte outside
// both fields changes nothing. A record prepared between the two reads of it stays as it was.
TEST(PreparedRecords, ARecordChangedBetweenReadsIsPreparedFromItsNewBytes) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  struct Case {
    std::size_t offset;
    char byte;
    const char* name;
    const char* key;
  } cases[] = {
      {0, 'X', "XNE", "123-4567"},       // the name's first byte
      {35, 'Z', "ONEZ", "123-4567"},     // its last byte, after the NUL filler
      {93, '8', "ONE", "8095123-4567"},  // the phone field's first byte: no prefix then
      {107, '9', "ONE", "123-45679"},    // its last byte
      {92, 'Q', "ONE", "123-4567"},      // a byte outside both fields
  };
  for (const Case& c : cases) {
    testing::WriteUserBase("user.bbs", {{"ZERO", "1"}, {"ONE", "7 095 123-4567"}});
    UserBase base;
    OpenUserBase(base);
    PreparedRecords table;
    EXPECT_EQ("123-4567", Key(Prepare(table, 1, ReadUser(base, 1))));
    EXPECT_EQ("1", Key(Prepare(table, 0, ReadUser(base, 0))));
    testing::PatchFile("user.bbs", 460 + c.offset, std::string_view(&c.byte, 1));
    const PreparedRecord& changed = Prepare(table, 1, ReadUser(base, 1));
    const std::string what = "byte " + std::to_string(c.offset);
    EXPECT_EQ(c.key, Key(changed)) << what;
    EXPECT_EQ(PadName(c.name).View(), changed.printed.name.View()) << what;
    EXPECT_EQ(FitKey(c.key).View(), changed.printed.key.View()) << what;
    EXPECT_TRUE(changed.printed.clean) << what;
    const PreparedRecord& zero = Prepare(table, 0, ReadUser(base, 0));
    EXPECT_EQ(PadName("ZERO").View(), zero.printed.name.View()) << what;
    EXPECT_EQ("1", Key(zero)) << what;
    CloseUserBase(base);
  }
}

// Keys are equal when all their bytes are: the NUL padding tells a key from a longer one that
// begins with it. Control bytes of the name or the key make a record unclean.
TEST(PreparedRecords, KeysAndCleanFields) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path);
  testing::WriteUserBase("user.bbs", {{"A", "123-4567"},
                                      {"B", "123-45678"},
                                      {"C", "7 095 123 45 67"},
                                      {"D\x1B[2J", "1"},
                                      {"E", "1\x7F"}});
  UserBase base;
  OpenUserBase(base);
  PreparedRecords table;
  std::vector<PreparedRecord> prepared;
  for (std::int64_t n = 0; n < 5; ++n) prepared.push_back(Prepare(table, n, ReadUser(base, n)));
  CloseUserBase(base);
  EXPECT_EQ(0, std::memcmp(prepared[0].key, prepared[2].key, KeyBytes));
  EXPECT_NE(0, std::memcmp(prepared[0].key, prepared[1].key, KeyBytes));
  const bool clean[] = {true, true, true, false, false};
  for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(clean[n], prepared[n].printed.clean) << n;
}

}  // namespace
}  // namespace twin
