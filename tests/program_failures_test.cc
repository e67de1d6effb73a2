// The built program against a user base that cannot be had: each ends with its code, its
// one-line message, no new run log and an earlier one left as it was, and the base unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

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
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  RunOptions options;
  options.runAsUid = user.uid;
  TempDir dir(user.tempBase);
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}});
  ::chmod(dir.File("user.bbs").c_str(), 0444);
  const std::string base = ReadFile(dir.File("user.bbs"));
  RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(5, run.exitCode);
  EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log")));
  EXPECT_EQ(base, ReadFile(dir.File("user.bbs")));
}

// Whether `line` is one log line of type `type` with its time, as "+ 5 Mar 14:07:09 TWIN  ...":
// the day without a leading zero, the month's name, the time of two digits each.
bool IsOneTimedLine(const std::string& line, char type) {
  const std::size_t day = line.size() > 3 && line[3] == ' ' ? 1 : 2;
  const std::string shape =
      std::string(1, type) + " " + std::string(day, '9') + " Aaa 99:99:99 TWIN  ";
  if (line.size() < shape.size() + 2 || line[2] == '0') return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool fits = shape[i] == '9'   ? std::isdigit(c) != 0
                      : shape[i] == 'A' ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                                        : c == shape[i];
    if (!fits) return false;
  }
  return line.find_first_of("\r\n") == line.size() - 2 && line.ends_with("\r\n");
}

// The run's files so far when no file handle is left at one of its opens: the program file's
// own check opens it before anything is drawn, the measure of "user.bbs" comes after the banner
// and before the log, and the record open after the log's header and its "+ " line.
TEST(ProgramFailures, NoFreeFileHandleIsCodeFour) {
  const std::string banner = EachEndedBy("\n", {
      "",
      TitleRow,
      "Duplicate phone finder for BBS users.",
      "",
      "Reports the user accounts that share one phone.",
  });
  const std::string error = EachEndedBy("\n", {"", "TWIN Error: 4: Too many open files."});
  const std::string header = EachEndedBy("\r\n", {
      "",
      HeaderTitle,
      "Finds the BBS users with a shared phone",
      "One phone, one user account",
      "-------------------------------------------------------------------------------",
  });
  struct Case {
    const char* where;
    std::string limit;  // the preload's request
    std::string screen;
    bool logStarted;    // the header and the "+ " line follow the earlier log
  } cases[] = {
      // Standard input, output and error take all three handles from the start.
      {"the program file's check", "TWIN_TEST_NOFILE=3", error, false},
      // One handle less than the open needs, just before it.
      {"the measure of user.bbs", "TWIN_TEST_NOFILE_AT=user.bbs 1 3", banner + error, false},
      {"the record open", "TWIN_TEST_NOFILE_AT=user.bbs 2 4", banner + error, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    WriteFile(dir.File("twin10ms.log"), EarlierLog);
    const std::string base = ReadFile(dir.File("user.bbs"));
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + TWIN_LOW_FD_LIBRARY, c.limit,
                   // The leak checker needs handles of its own at exit, which the limit denies.
                   "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(4, run.exitCode) << c.where << "\n" << run.output << run.errors;
    EXPECT_EQ(c.screen, run.output) << c.where;
    EXPECT_EQ("", run.errors) << c.where;
    EXPECT_EQ(base, ReadFile(dir.File("user.bbs"))) << c.where;

    const std::string log = ReadFile(dir.File("twin10ms.log"));
    if (!c.logStarted) {
      EXPECT_EQ(EarlierLog, log) << c.where;
      continue;
    }
    // The earlier log, then the header and the run-start line, and nothing after it.
    ASSERT_TRUE(log.starts_with(EarlierLog + header)) << c.where << "\n" << log;
    const std::string start = log.substr(EarlierLog.size() + header.size());
    EXPECT_TRUE(IsOneTimedLine(start, '+')) << c.where << "\n" << start;
    EXPECT_TRUE(start.ends_with(" TWIN  Run started: checking user.bbs for duplicates.\r\n"))
        << c.where << "\n" << start;
  }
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
