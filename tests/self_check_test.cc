// The program's check of its own file: the stamped build passes wherever it is copied, a copy
// with any byte changed is damaged (217), and a file it cannot read gives the system's code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace twin::testing {
namespace {

constexpr char Marker[] = "\x7FTWIN-CRC32\x01";

bool HasLine(std::string output, const std::string& line) {
  std::erase(output, '\r');
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// A copy of the built program in `dir`, with its mode bits.
std::string CopyProgram(const TempDir& dir, const std::string& bytes, mode_t mode = 0755) {
  std::string path = dir.File("twin-copy");
  WriteFile(path, bytes);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(SelfCheck, StampedProgramPassesWhereverItIs) {
  TempDir dir;
  std::string copy = CopyProgram(dir, ReadFile(TWIN_BINARY));
  for (const std::string& program : {std::string(TWIN_BINARY), copy}) {
    RunOptions options;
    options.program = program;
    RunResult run = RunProgram(dir.path, options);  // no user base: the run itself fails
    EXPECT_EQ(2, run.exitCode) << program << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 2: File not found.")) << run.output;
  }
}

TEST(SelfCheck, AnyChangedByteIsDamage) {
  const std::string original = ReadFile(TWIN_BINARY);
  const std::size_t stamp = original.find(Marker);
  ASSERT_NE(std::string::npos, stamp);
  ASSERT_EQ(std::string::npos, original.find(Marker, stamp + 1));
  // Places the program does not use before the check, so that only the check can notice.
  const std::size_t message = original.find("Disk is write-protected.");
  ASSERT_NE(std::string::npos, message);
  struct Case {
    const char* where;
    std::size_t offset;
    std::size_t length;  // bytes set to zero; 0 means one byte flipped
  } cases[] = {
      {"identification padding", 9, 0},
      {"a message text", message + 5, 0},
      {"last byte", original.size() - 1, 0},
      {"stamp marker", stamp + 4, 0},
      {"stamp value", stamp + 13, 0},
      {"stamp cleared, as if never stamped", stamp + 12, 8},
  };
  for (const Case& c : cases) {
    std::string bytes = original;
    if (c.length == 0) bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x01);
    else bytes.replace(c.offset, c.length, c.length, '\0');
    ASSERT_NE(original, bytes) << c.where;
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    RunOptions options;
    options.program = CopyProgram(dir, bytes);
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(217, run.exitCode) << c.where << "\n" << run.output << run.errors;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 217: Program file is damaged.")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log"))) << c.where;
  }
}

TEST(SelfCheck, ReleasesItsHandleBeforeTheRun) {
  TempDir dir;
  RunOptions options;
  options.openFileLimit = 4;  // one handle beside the standard three: the check's, then the run's
  RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(2, run.exitCode) << run.output;  // 4 would mean the check still held its handle
}

TEST(SelfCheck, UnprivilegedUserRunsItAndAnUnreadableFileIsAccessDenied) {
  int uid = UnprivilegedUid();
  if (uid < 0) GTEST_SKIP() << "no unprivileged user on this machine";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const std::string shared = SharedTempBase();
  if (shared.empty()) GTEST_SKIP() << "no temporary folder that every user can reach";
  struct Case {
    mode_t mode;
    int code;
    const char* line;
  } cases[] = {
      {0755, 2, "TWIN Error: 2: File not found."},     // the guard leaves the file readable
      {0111, 5, "TWIN Error: 5: File access denied."},  // may be run, not read
  };
  for (const Case& c : cases) {
    TempDir dir(shared);
    RunOptions options;
    options.program = CopyProgram(dir, ReadFile(TWIN_BINARY), c.mode);
    options.runAsUid = uid;
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(c.code, run.exitCode) << std::oct << c.mode << "\n" << run.output << run.errors;
    EXPECT_TRUE(HasLine(run.output, c.line)) << run.output;
  }
}

}  // namespace
}  // namespace twin::testing
