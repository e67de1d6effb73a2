#include "fileio/checked_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "harness/fixtures.h"

namespace twin {
namespace {

using twin::testing::ScopedCwd;
using twin::testing::TempDir;
using twin::testing::WriteFile;

// Each checked call that fails ends the run with the code of its error, not a hardware failure.
TEST(CheckedIoDeathTest, FailedCallsEndTheRunWithTheCodeOfTheirError) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  ScopedCwd cwd(dir.path);
  WriteFile("file", "contents");
  const std::string tooLong(4096, 'n');  // one byte more than a name may have
  char buffer[8];
  const struct {
    const char* what;
    std::function<void()> call;
    int exitCode;
  } cases[] = {
      {"status of a closed handle", [] { StatChecked(-1); }, 6},
      {"read of a closed handle", [&] { ReadAtChecked(-1, buffer, sizeof buffer, 0); }, 6},
      {"read of a folder",
       [&] { ReadAtChecked(::open(".", O_RDONLY | O_DIRECTORY), buffer, sizeof buffer, 0); }, 5},
      {"lock of a closed handle", [] { LockChecked(-1); }, 6},
      {"truncation of a closed handle", [] { TruncateChecked(-1, 0); }, 6},
      {"close of a closed handle", [] { CloseChecked(-1); }, 6},
      {"name too long", [&] { OpenChecked(tooLong.c_str(), OpenMode::ReadExisting); }, 3},
      {"append to a file opened for reading",
       [] { AppendWhole(OpenChecked("file", OpenMode::ReadExisting), "more"); }, 6},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(c.exitCode), "") << c.what;
  EXPECT_EQ("contents", testing::ReadFile("file"));
}

// A file opened for reading, on a handle above the run's usual few, is read and closed like any.
TEST(CheckedIo, AFileOnAHighHandleIsReadAndClosed) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  WriteFile("file", "contents");
  const int opened = OpenChecked("file", OpenMode::ReadExisting);
  const int high = ::dup2(opened, 100);
  ASSERT_EQ(100, high);
  ::close(opened);
  char buffer[16] = {};
  EXPECT_EQ(5u, ReadAtChecked(high, buffer, sizeof buffer, 3));
  EXPECT_EQ("tents", std::string(buffer));
  CloseChecked(high);
  EXPECT_EQ(-1, ::fcntl(high, F_GETFD));
}

}  // namespace
}  // namespace twin
