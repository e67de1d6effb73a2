/*
 * Checks the message lookup directly, and the exit procedure in child processes, because FatalExit
 * ends whichever process calls it.
 */
#include "fatal/fatal.h"

#include <gtest/gtest.h>

namespace twin {
namespace {

// The empty cases lie in gaps between rows (7, 99, 153, 155), below the first row (0, -1) and past
// the last (255).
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

TEST(FatalExitDeathTest, ExitCodeReachesTheParentUnchanged) {
  // 153 has no row, so no error line is made for it, yet it must still arrive as the status.
  for (int code : {2, 101, 153, 215, 255}) {
    EXPECT_EXIT(
        {
          InstallFatalErrorHandler();
          FatalExit(static_cast<ExitCode>(code));
        },
        ::testing::ExitedWithCode(code), "")
        << code;
  }
  // No handler is installed here, so FatalExit skips the message step.
  EXPECT_EXIT(FatalExit(ExitCode::Success), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace twin
