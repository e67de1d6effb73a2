// A break while the run waits on a log write that can wait (a log that is a FIFO nobody reads)
// on a terminal nobody reads either: the screen updates never wait, so the run comes to wait in
// the log write, and the break ends it there with 255 rather than leaving it to wait for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "harness/fixtures.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// A log that is a FIFO, read until Stop(), which leaves it full: a write to it then waits.
struct FifoLog {
  explicit FifoLog(const std::string& fifo) : path(fifo) {
    if (::mkfifo(fifo.c_str(), 0644) != 0) return;
    fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    reader = std::thread([this] {
      char buffer[65536];
      while (!stopping) {
        if (::read(fd, buffer, sizeof buffer) <= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FifoLog() {
    stopping = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
  }
  FifoLog(const FifoLog&) = delete;
  FifoLog& operator=(const FifoLog&) = delete;

  void Stop() {
    stopping = true;
    if (reader.joinable()) reader.join();
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string page(4096, '.');
    while (writer >= 0 && ::write(writer, page.data(), page.size()) > 0) {
    }
    filled = errno == EAGAIN;
    if (writer >= 0) ::close(writer);
  }

  std::string path;
  int fd = -1;
  std::atomic<bool> stopping = false;
  bool filled = false;
  std::thread reader;
};

TEST(BreakBeforeAWaitingCall, ABreakEndsARunWaitingOnAFullLogWhileNobodyReadsTheTerminal) {
  const struct {
    const char* name;
    std::string typed;
    int signal;
  } cases[] = {{"Ctrl-C typed", "\x03", 0}, {"SIGINT sent", "", SIGINT}};
  for (const auto& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
    FifoLog log(dir.File("twin10ms.log"));
    ASSERT_GE(log.fd, 0) << c.name;
    // Once the scan reports, nobody reads the terminal and the log fills up: the program comes
    // to wait in a log write, and the break comes.
    TermAction stopReading;
    stopReading.afterText = "! - USER";
    stopReading.stopReading = true;
    stopReading.call = [&] { log.Stop(); };
    TermAction brk;
    brk.afterBlocked = true;
    brk.input = c.typed;
    brk.signal = c.signal;
    TermRun run = ProgramRun(dir.path);
    run.actions = {stopReading, brk};
    run.timeoutMs = 15000;
    const TermResult r = RunInTerminal(run);
    EXPECT_TRUE(log.filled) << c.name;
    ASSERT_FALSE(r.timedOut) << c.name << ": the break did not end the wait in the log write";
    EXPECT_EQ(255, r.exitCode) << c.name << " signal " << r.signal;
  }
}

}  // namespace
}  // namespace twin::testing
