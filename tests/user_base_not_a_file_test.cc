// A user base that is no regular file: a FIFO or a character device has no size, so it holds no
// whole record. The run neither reads it nor waits for it: it counts no user, compares nothing
// and ends as a run on an empty base does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness/fixtures.h"
#include "texts/texts.h"

namespace twin::testing {
namespace {

TEST(UserBaseNotAFile, AFifoOrADeviceHoldsNoUserAndTheRunEndsAtOnce) {
  const struct {
    const char* what;
    const char* device;  // linked to as user.bbs; a FIFO of its own where null
  } cases[] = {{"a FIFO", nullptr}, {"/dev/zero", "/dev/zero"}, {"/dev/null", "/dev/null"}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string base = dir.File("user.bbs");
    ASSERT_EQ(0, c.device ? ::symlink(c.device, base.c_str()) : ::mkfifo(base.c_str(), 0644));
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(0, run.exitCode) << c.what << "\n" << run.output << run.errors;
    const std::string log = ReadFile(dir.File("twin10ms.log"));
    for (const std::string& line : {TextUsersLabel() + " 0\r\n", TextFoundLabel() + " 0\r\n"})
      EXPECT_NE(std::string::npos, log.find(line)) << c.what << "\n" << log;
    EXPECT_EQ(std::string::npos, run.output.find("TWIN Error")) << c.what;
    struct stat st;
    ASSERT_EQ(0, ::lstat(base.c_str(), &st));
    EXPECT_EQ(c.device ? S_IFLNK : S_IFIFO, st.st_mode & S_IFMT) << c.what;
  }
}

}  // namespace
}  // namespace twin::testing
