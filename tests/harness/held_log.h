#pragma once
// The run log as a FIFO whose reader holds the run at a point of its scan: its buffer is one
// page, of which `taken` bytes are taken from the start, and every match line is 64 bytes or
// more, so once less room than that is left the program's next write of the log waits, and the
// run cannot end before the test lets it on. Released, the reader takes in everything the
// program writes until it closes the log (released before the program opens it, the reader
// waits for it).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace twin::testing {

struct HeldLog {
  explicit HeldLog(const std::string& path, std::size_t reserved = 0) : taken(reserved) {
    if (::mkfifo(path.c_str(), 0644) != 0) return;
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // no writer yet
    capacity = fd < 0 ? -1 : ::fcntl(fd, F_SETPIPE_SZ, 4096);
    const int writer = capacity > 0 ? ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (writer >= 0) {
      if (::write(writer, std::string(taken, '.').data(), taken) != static_cast<ssize_t>(taken))
        capacity = -1;
      ::close(writer);
    }
  }
  ~HeldLog() {
    Release();
    stopping = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  bool Ready() const { return fd >= 0 && capacity > 0; }
  int Queued() const {
    int queued = 0;
    return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
  }
  bool Full() const { return Queued() > capacity - 64; }
  /// Full, and at the same fill as at the last look: asked of a terminal run at each look of the
  /// harness, which has then read all the program wrote to the terminal before it waited.
  bool Waiting() {
    const int now = Queued();
    looks = Full() && now == lastQueued ? looks + 1 : 0;
    lastQueued = now;
    return looks >= 1;
  }
  /// Released and empty, as at the last look: a program that sleeps now waits on something else.
  bool Drained() {
    drainedLooks = released && Queued() == 0 ? drainedLooks + 1 : 0;
    return drainedLooks >= 2;
  }
  void Release() {
    if (released || fd < 0) return;
    released = true;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    reader = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {  // no writer: the program closed the log, or has not opened it yet
          if (wrote || stopping) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        wrote = wrote || bytes.size() + static_cast<std::size_t>(n) > taken;
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  /// Everything read (the bytes taken at the start included), once the program has closed the log.
  const std::string& Bytes() {
    Release();
    stopping = true;
    if (reader.joinable()) reader.join();
    return bytes;
  }

  bool released = false;
  std::size_t taken = 0;
  bool wrote = false;                  // by the reader only
  std::atomic<bool> stopping = false;
  int fd = -1;
  int capacity = -1;
  int lastQueued = -1, looks = 0, drainedLooks = 0;
  std::thread reader;
  std::string bytes;
};

}  // namespace twin::testing
