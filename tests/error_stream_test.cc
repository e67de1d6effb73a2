// The error line the program writes on standard error at its end (here: its final screen went
// to a full device, 101) reaches a reader that is slow to take it, also when a break comes while
// its write waits: the write goes on after the interruption.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "harness/fixtures.h"
#include "texts/texts.h"

namespace twin::testing {
namespace {

TEST(ErrorStream, TheEndsErrorLineSurvivesABreakWhileItsWriteWaits) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  const std::string fifo = dir.File("errors");
  const FullPipe pipe = MakeFullPipe(fifo);
  ASSERT_GE(pipe.reader, 0);
  const int reader = pipe.reader, filler = pipe.filler;
  const std::size_t filled = pipe.filled;
  ::close(filler);
  std::string errors;
  bool interrupted = false;
  RunOptions options;
  options.stdoutPath = "/dev/full";
  options.stderrPath = fifo;
  options.whileRunning = [&](int pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string footer = TextSeparator() + "\r\n\r\n";  // the log complete: the run ends
    while (!(ReadFile(dir.File("twin10ms.log")).ends_with(footer) && ProcessSleeps(pid)) &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    interrupted = ::kill(pid, SIGINT) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      errors.append(buffer, static_cast<std::size_t>(n));
  };
  const RunResult run = RunProgram(dir.path, options);
  ::close(reader);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(101, run.exitCode) << "signal " << run.signal;
  ASSERT_GE(errors.size(), filled);
  EXPECT_EQ("TWIN Error: 101: Disk write error.\n", errors.substr(filled));
}

}  // namespace
}  // namespace twin::testing
