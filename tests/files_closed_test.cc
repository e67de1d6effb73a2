// A run closes its files before it writes its final screen: while that screen waits on a reader
// that takes nothing (a full pipe here), the log is complete and no longer locked, so that a
// second run in the folder goes ahead, and neither the log nor the user base is held open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>

#include "harness/fixtures.h"
#include "texts/texts.h"

namespace twin::testing {
namespace {

// The files process `pid` holds open, as the targets of its descriptors.
std::vector<std::string> OpenFiles(int pid) {
  std::vector<std::string> files;
  std::error_code error;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) files.push_back(target.string());
  }
  return files;
}

TEST(FilesClosed, TheLogIsUnlockedAndTheFilesClosedWhileTheFinalScreenWaits) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  const std::string fifo = dir.File("screen");
  const FullPipe pipe = MakeFullPipe(fifo);
  ASSERT_GE(pipe.reader, 0);
  const int reader = pipe.reader, filler = pipe.filler;

  bool waited = false, unlocked = false;
  std::vector<std::string> held;
  RunOptions options;
  options.stdoutPath = fifo;
  options.whileRunning = [&](int pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string footer = TextSeparator() + "\r\n\r\n";
    while (std::chrono::steady_clock::now() < giveUp &&
           !(ReadFile(dir.File("twin10ms.log")).ends_with(footer) && ProcessSleeps(pid)))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waited = ProcessSleeps(pid);
    if (waited) {
      held = OpenFiles(pid);
      const int log = ::open(dir.File("twin10ms.log").c_str(), O_RDONLY | O_CLOEXEC);
      unlocked = log >= 0 && ::flock(log, LOCK_EX | LOCK_NB) == 0;
      if (log >= 0) ::close(log);
    }
    ::kill(pid, SIGKILL);
  };
  RunProgram(dir.path, options);
  ::close(filler);
  ::close(reader);
  ASSERT_TRUE(waited) << "the final screen never waited";
  EXPECT_TRUE(unlocked) << "the log is still locked while the final screen waits";
  char real[PATH_MAX];
  ASSERT_NE(nullptr, ::realpath(dir.path.c_str(), real));
  for (const std::string& file : held) {
    EXPECT_NE(std::string(real) + "/twin10ms.log", file);
    EXPECT_NE(std::string(real) + "/user.bbs", file);
  }
}

}  // namespace
}  // namespace twin::testing
