#include "fatal/fatal.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace twin {
namespace {

TEST(FatalMessage, TableRowsAndCodesWithoutARow) {
  struct Case {
    int code;
    std::string_view message;
  } cases[] = {
      {1, "Invalid function number."}, {2, "File not found."},     {4, "Too many open files."},
      {5, "File access denied."},      {18, "No more files."},     {100, "Disk read error."},
      {101, "Disk write error."},      {106, "Invalid numeric format."},
      {150, "Disk is write-protected."}, {162, "Hardware failure."},
      {200, "Division by zero."},      {215, "Arithmetic overflow error."},
      {216, "General Protection fault."}, {217, "Program file is damaged."},
      {0, ""}, {7, ""}, {99, ""}, {153, ""}, {155, ""}, {255, ""}, {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, FatalMessage(c.code)) << "code " << c.code;
}

TEST(SystemErrorCode, MapsSystemErrorsToTheTableCodes) {
  struct Case {
    int err;
    IoDirection direction;
    int code;
  } cases[] = {
      {ENOENT, IoDirection::None, 2},   {ENOTDIR, IoDirection::None, 3},
      {EMFILE, IoDirection::None, 4},   {ENFILE, IoDirection::None, 4},
      {EACCES, IoDirection::None, 5},   {EPERM, IoDirection::None, 5},
      {EISDIR, IoDirection::None, 5},   {EBADF, IoDirection::None, 6},
      {ENOSPC, IoDirection::Write, 101}, {EDQUOT, IoDirection::Write, 101},
      {EFBIG, IoDirection::Write, 101}, {EROFS, IoDirection::None, 150},
      {EIO, IoDirection::Read, 100},    {EIO, IoDirection::Write, 101},
      {EIO, IoDirection::None, 162},
      // A link loop or an over-long name cannot be resolved; a socket or a device with nothing
      // behind it refuses access.
      {ELOOP, IoDirection::None, 3},    {ENAMETOOLONG, IoDirection::None, 3},
      {ENXIO, IoDirection::None, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, static_cast<int>(SystemErrorCode(c.err, c.direction))) << c.err;
}

TEST(FatalExitDeathTest, ExitCodeReachesTheParentUnchanged) {
  for (int code : {2, 101, 153, 215, 255}) {
    EXPECT_EXIT(
        {
          InstallFatalErrorHandler();
          FatalExit(static_cast<ExitCode>(code));
        },
        ::testing::ExitedWithCode(code), "")
        << code;
  }
  EXPECT_EXIT(FatalExit(ExitCode::Success), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace twin
