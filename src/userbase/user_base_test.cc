#include "userbase/user_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace twin {
namespace {

using testing::ScopedCwd;
using testing::TempDir;
using testing::UserRow;

TEST(UserBase, CountsWholeRecordsOnly) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  struct Case {
    std::size_t records, tail;
    std::int32_t count;
  } cases[] = {{0, 0, 0}, {0, 459, 0}, {1, 0, 1}, {1, 459, 1}, {2, 0, 2}};
  for (const Case& c : cases) {
    testing::WriteUserBase("user.bbs", std::vector<UserRow>(c.records, {"A", "1"}), c.tail);
    FileId measured;
    std::int64_t size = MeasureUserBase(measured);
    EXPECT_EQ(static_cast<std::int64_t>(c.records * RecordSize + c.tail), size);
    EXPECT_EQ(c.count, UserCount(size)) << "size " << size;
  }
  EXPECT_EQ(32768, UserCount(32768 * 460));  // no 16-bit wrap
}

TEST(UserBase, ReadsAnyRecordAgainWithoutCarryingAnythingOver) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  testing::WriteUserBase("user.bbs",
                         {{"ZERO", "7 095 123-4567"}, {"ONE", ""}, {"TWO", "1"},
                          {"THREE", "123=4567"}},
                         300);
  UserBase base;
  OpenUserBase(base);
  ReadUser(base, 3);
  EXPECT_EQ("THREE", base.displayName.View());
  EXPECT_EQ("123-4567", base.phoneKey.View());
  ReadUser(base, 1);
  EXPECT_EQ("ONE", base.displayName.View());
  EXPECT_EQ("", base.phoneKey.View());
  ReadUser(base, 3);  // the last whole record; the partial tail after it is never needed
  EXPECT_EQ("THREE", base.displayName.View());
  EXPECT_EQ("123-4567", base.phoneKey.View());
  CloseUserBase(base);
}

// A record rewritten in the file between two reads of it: the second read gives the name and
// key of the new bytes, whichever byte of either field changed, even one after the NUL filler;
// for a record among the first 250 and for one beyond them. ReadUser says when it derived the
// name and key anew: at a kept record's first read and after a change, and at every read beyond.
TEST(UserBase, ARecordChangedBetweenReadsGivesItsNewNameAndKey) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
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
  std::vector<UserRow> rows(252, {"ZERO", "1"});
  for (std::int64_t record : {1, 251}) {
    for (const Case& c : cases) {
      rows[static_cast<std::size_t>(record)] = {"ONE", "7 095 123-4567"};
      testing::WriteUserBase("user.bbs", rows);
      UserBase base;
      OpenUserBase(base);
      const bool kept = record < KeptRecords;
      EXPECT_TRUE(ReadUser(base, record));
      EXPECT_TRUE(ReadUser(base, 0));
      EXPECT_EQ(!kept, ReadUser(base, record));
      ASSERT_EQ("ONE", base.displayName.View());
      const int fd = ::open("user.bbs", O_WRONLY);
      ASSERT_EQ(1, ::pwrite(fd, &c.byte, 1, record * 460 + static_cast<off_t>(c.offset)));
      ::close(fd);
      const bool derived = ReadUser(base, record);
      const std::string what = "record " + std::to_string(record) + " byte " +
                               std::to_string(c.offset);
      EXPECT_EQ(c.name, base.displayName.View()) << what;
      EXPECT_EQ(c.key, base.phoneKey.View()) << what;
      EXPECT_EQ(!kept || c.offset != 92, derived) << what;
      EXPECT_FALSE(ReadUser(base, 0)) << what;
      EXPECT_EQ("ZERO", base.displayName.View()) << what;
      CloseUserBase(base);
    }
  }
}

TEST(UserBaseDeathTest, FileShortenedAfterMeasuringIsAReadError) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  testing::WriteUserBase("user.bbs", {{"A", "1"}, {"B", "2"}});
  EXPECT_EXIT(
      {
        UserBase base;
        OpenUserBase(base);
        EXPECT_EQ(0, ::truncate("user.bbs", RecordSize + 100));
        ReadUser(base, 1);
      },
      ::testing::ExitedWithCode(100), "");
}

TEST(UserBaseDeathTest, MissingFileIsCodeTwo) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  FileId measured;
  EXPECT_EXIT(MeasureUserBase(measured), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace twin
