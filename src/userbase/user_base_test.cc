/*
 * Checks the size, the whole-record count and the record reads on small bases, and the exit codes
 * when a read comes up short or the base is missing. The code under test opens a fixed relative
 * name, so a test makes a temporary folder current before it touches the base. The two failures
 * end the process, so they run as death tests, in a child process.
 */
#include "userbase/user_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"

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
    // A tail of 459 bytes is one short of a record: 460 + 459 = 919 still divides down to 1.
    EXPECT_EQ(c.count, UserCount(size)) << "size " << size;
  }
  EXPECT_EQ(32768, UserCount(32768 * 460));  // no 16-bit wrap
}

// Each read gives the record's own 460 bytes, whichever was read before it, and a record
// rewritten in the file between two reads of it is read with its new bytes.
TEST(UserBase, ReadsAnyRecordAgainWithoutCarryingAnythingOver) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  const std::vector<UserRow> rows = {{"ZERO", "7 095 123-4567"}, {"ONE", ""}, {"TWO", "1"},
                                     {"THREE", "123=4567"}};
  testing::WriteUserBase("user.bbs", rows, 300);
  // Copies the bytes out, because ReadUser returns a reference to base.record, which the next read
  // overwrites.
  auto bytes = [](const UserRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.bytes), RecordSize);
  };
  UserBase base;
  OpenUserBase(base);
  EXPECT_EQ(testing::MakeRecord(rows[3]), bytes(ReadUser(base, 3)));
  EXPECT_EQ(testing::MakeRecord(rows[1]), bytes(ReadUser(base, 1)));
  // The last whole record; the partial tail after it is never needed.
  EXPECT_EQ(testing::MakeRecord(rows[3]), bytes(ReadUser(base, 3)));
  EXPECT_EQ("THREE", std::string(reinterpret_cast<const char*>(NameField(base.record).data()), 5));
  EXPECT_EQ("123=4567",
            std::string(reinterpret_cast<const char*>(PhoneField(base.record).data()), 8));
  // Byte 1487 is the last of record 3's phone field, NUL padding until now; base.fd stays open
  // across the change.
  testing::PatchFile("user.bbs", 3 * 460 + 107, "X");
  std::string changed = testing::MakeRecord(rows[3]);
  changed[107] = 'X';
  EXPECT_EQ(changed, bytes(ReadUser(base, 3)));
  CloseUserBase(base);
}

TEST(UserBaseDeathTest, FileShortenedAfterMeasuringIsAReadError) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  testing::WriteUserBase("user.bbs", {{"A", "1"}, {"B", "2"}});
  // The 920 bytes shrink to 560, so record 1, which starts at byte 460, has only 100 of its 460
  // bytes left.
  EXPECT_EXIT(
      {
        UserBase base;
        OpenUserBase(base);
        std::filesystem::resize_file("user.bbs", RecordSize + 100);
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
