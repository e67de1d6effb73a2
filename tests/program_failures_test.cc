// The built program against a user base that cannot be had: each ends with its code, its
// one-line message, no new run log and an earlier one left as it was, and the base unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"

namespace twin::testing {
namespace {

// A whole line of the final screen printed at the end.
bool HasLine(std::string output, const std::string& line) {
  std::erase(output, '\r');
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The log of an earlier run, which a failed run must leave as it was.
const std::string EarlierLog = "\r\nan earlier run\r\n";

TEST(ProgramFailures, MissingUserBaseIsCodeTwoAndLeavesNoLog) {
  TempDir dir;
  RunResult run = RunProgram(dir.path);
  EXPECT_EQ(2, run.exitCode);
  EXPECT_TRUE(HasLine(run.output, "TWIN Error: 2: File not found.")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("user.bbs")));  // never created
  EXPECT_EQ("", run.errors);  // no generic report, ever
}

TEST(ProgramFailures, DirectoryNamedUserBaseIsAccessDenied) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("user.bbs"));
  WriteFile(dir.File("twin10ms.log"), EarlierLog);
  RunResult run = RunProgram(dir.path);
  EXPECT_EQ(5, run.exitCode);
  EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("user.bbs")));
  EXPECT_EQ(EarlierLog, ReadFile(dir.File("twin10ms.log")));
}

TEST(ProgramFailures, ReadOnlyUserBaseIsAccessDenied) {
  RunOptions options;
  std::string shared;
  if (::geteuid() == 0) {
    // Root may write any file: run as an unprivileged user to meet the refusal for real.
    options.runAsUid = UnprivilegedUid();
    if (options.runAsUid < 0) GTEST_SKIP() << "running as root and no unprivileged user exists";
    shared = SharedTempBase();
    if (shared.empty()) GTEST_SKIP() << "no temporary folder that every user can reach";
  }
  TempDir dir(shared);
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}});
  ::chmod(dir.File("user.bbs").c_str(), 0444);
  const std::string base = ReadFile(dir.File("user.bbs"));
  RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(5, run.exitCode);
  EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log")));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

TEST(ProgramFailures, NoFreeFileHandleIsCodeFour) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}});
  RunOptions options;
  WriteFile(dir.File("twin10ms.log"), EarlierLog);
  const std::string base = ReadFile(dir.File("user.bbs"));
  options.openFileLimit = 3;  // standard input, output and error take all three
  RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(4, run.exitCode);
  EXPECT_TRUE(HasLine(run.output, "TWIN Error: 4: Too many open files.")) << run.output;
  EXPECT_EQ(EarlierLog, ReadFile(dir.File("twin10ms.log")));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

TEST(ProgramFailures, UserBaseIsNeverWritten) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}}, 17);
  std::string before = ReadFile(dir.File("user.bbs"));
  RunResult run = RunProgram(dir.path);
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(before, ReadFile(dir.File("user.bbs")));
}

}  // namespace
}  // namespace twin::testing
