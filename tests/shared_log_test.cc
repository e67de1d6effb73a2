// The run log as a file that others share: a second run while one is under way, another
// writer appending while a run's write comes up short, and a log that is the user base itself.
// A run stops itself (SIGSTOP) at a chosen write of a log line, so that the other side acts at
// one exact moment of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

constexpr const char* LogName = "twin10ms.log";

/// Options of a run that stops itself right after its first write of a match line; `whileStopped`
/// then acts, and the run goes on. `stopped` tells whether the stop came.
RunOptions StopAtFirstMatchLine(bool& stopped, std::function<void()> whileStopped) {
  RunOptions options;
  options.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
                 "TWIN_TEST_RAISE=write:! 1 " + std::to_string(SIGSTOP),
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  options.whileRunning = [&stopped, whileStopped](int pid) {
    siginfo_t info = {};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
    stopped = info.si_code == CLD_STOPPED;
    if (stopped) whileStopped();
    ::kill(pid, SIGCONT);
  };
  return options;
}

// A second run while the first is in its scan is refused before it writes a byte (it would cut
// the old text's end-of-file mark and put its block inside the first one's); the first run's
// block stays whole.
TEST(SharedLog, SecondRunAtTheSameTimeIsAccessDeniedAndWritesNothing) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  const std::string old = "\r\nan earlier run\r\n";
  WriteFile(dir.File(LogName), old + "\x1A");
  RunResult second;
  std::string before, after;
  bool stopped = false;
  const RunResult first = RunProgram(dir.path, StopAtFirstMatchLine(stopped, [&] {
    before = ReadFile(dir.File(LogName));
    second = RunProgram(dir.path);
    after = ReadFile(dir.File(LogName));
  }));
  ASSERT_TRUE(stopped) << first.output;
  EXPECT_EQ(5, second.exitCode) << second.output;
  EXPECT_TRUE(HasLine(second.output, "TWIN Error: 5: File access denied.")) << second.output;
  EXPECT_EQ(before, after);
  EXPECT_EQ(0, first.exitCode) << first.output;
  const std::string log = ReadFile(dir.File(LogName));
  EXPECT_TRUE(log.starts_with(old + "\r\n")) << log;
  EXPECT_EQ(1, CountLines(log, "+ "));
  EXPECT_EQ(2, CountLines(log, "! "));
  EXPECT_TRUE(log.ends_with("-------\r\n\r\n")) << log;
  EXPECT_EQ(std::string::npos, TornLineAt(log)) << log;

  // Once the first run has ended, the next one appends as always.
  EXPECT_EQ(0, RunProgram(dir.path).exitCode);
  EXPECT_EQ(2, CountLines(ReadFile(dir.File(LogName)), "+ "));
}

// A FIFO log is one stream that two runs would write into at once, the second one's block inside
// the first one's: it is held as a regular log is, and the second run ends with 5. A character
// device (/dev/null) keeps nothing, and any number of runs may write to it at once.
TEST(SharedLog, AFifoLogIsHeldByOneRunAndADeviceByNone) {
  for (const bool fifo : {true, false}) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
    std::optional<HeldLog> reader;
    if (fifo) {
      reader.emplace(dir.File(LogName));
      ASSERT_TRUE(reader->Ready());
      reader->Release();  // it takes in all that is written
    } else {
      std::filesystem::create_symlink("/dev/null", dir.File(LogName));
    }
    RunResult second;
    bool stopped = false;
    const RunResult first = RunProgram(dir.path, StopAtFirstMatchLine(stopped, [&] {
      second = RunProgram(dir.path);
    }));
    const char* log = fifo ? "a FIFO" : "/dev/null";
    ASSERT_TRUE(stopped) << log << "\n" << first.output;
    EXPECT_EQ(0, first.exitCode) << log << "\n" << first.output;
    EXPECT_EQ(fifo ? 5 : 0, second.exitCode) << log << "\n" << second.output;
    if (!fifo) continue;
    EXPECT_TRUE(HasLine(second.output, "TWIN Error: 5: File access denied.")) << second.output;
    const std::string& read = reader->Bytes();
    EXPECT_EQ(1, CountLines(read, "+ ")) << read;
    EXPECT_EQ(2, CountLines(read, "! ")) << read;
    EXPECT_TRUE(read.ends_with("-------\r\n\r\n")) << read;
  }
}

// A write cut short by the file-size limit is taken back off the file only while nothing stands
// after it: lines that another writer appended meanwhile stay.
TEST(SharedLog, ShortWriteKeepsWhatAnotherWriterAppended) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  // Where the first match line starts in a new log: the limit lets ten bytes of it through.
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  const std::size_t matchAt = ReadFile(dir.File(LogName)).find("\r\n! ") + 2;
  std::filesystem::remove(dir.File(LogName));
  const std::string other = "\r\nanother writer's line\r\n";
  bool stopped = false;
  // The other writer appends as a run does, to the file in place, and takes no lock.
  RunOptions options = StopAtFirstMatchLine(stopped, [&] {
    FILE* log = std::fopen(dir.File(LogName).c_str(), "ab");
    std::fwrite(other.data(), 1, other.size(), log);
    std::fclose(log);
  });
  options.fileSizeLimit = static_cast<long>(matchAt + 10);
  const RunResult run = RunProgram(dir.path, options);
  ASSERT_TRUE(stopped) << run.output;
  EXPECT_EQ(101, run.exitCode) << run.output;
  const std::string log = ReadFile(dir.File(LogName));
  EXPECT_TRUE(log.ends_with(other)) << log;
  EXPECT_EQ(matchAt + 10 + other.size(), log.size()) << log;
}

// The log named by a link or a hard link to the user base is refused before anything is
// written: the base, whose last bytes hold an end-of-file mark, stays byte for byte.
TEST(SharedLog, LogThatIsTheUserBaseIsAccessDenied) {
  for (const bool hard : {false, true}) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
    {
      FILE* base = std::fopen(dir.File("user.bbs").c_str(), "ab");
      std::fputs("\x1A tail", base);
      std::fclose(base);
    }
    const std::string base = ReadFile(dir.File("user.bbs"));
    if (hard)
      std::filesystem::create_hard_link(dir.File("user.bbs"), dir.File(LogName));
    else
      std::filesystem::create_symlink("user.bbs", dir.File(LogName));
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(5, run.exitCode) << hard << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << run.output;
    EXPECT_EQ(base, ReadFile(dir.File("user.bbs"))) << hard;
  }
}

}  // namespace
}  // namespace twin::testing
