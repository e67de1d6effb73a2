#include "userbase/user_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    std::int64_t size = MeasureUserBase();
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
  EXPECT_EXIT(MeasureUserBase(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace twin
