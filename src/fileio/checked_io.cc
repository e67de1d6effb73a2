#include "fileio/checked_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "console/console.h"

namespace twin {
namespace {

// How many links one name may lead through before it counts as a loop.
constexpr int MaxLinkHops = 16;

// What a descriptor is, noted by one fstat at its first read, write or close and forgotten at
// its close: whether a call on it can wait indefinitely for another process or a device.
enum class Kind : unsigned char { Unknown, Regular, MayWait };
constexpr int NotedDescriptors = 64;  // the run's own few; any above count as MayWait
Kind kinds[NotedDescriptors];

// Kept out of line: the scan reads a record and writes a log line thousands of times a second,
// and the look at a regular file's noted kind is all those calls pay.
[[gnu::noinline, gnu::cold]] bool NoteKind(int fd) {
  if (fd < 0 || fd >= NotedDescriptors) return true;
  if (kinds[fd] == Kind::Unknown) {
    struct stat st;
    const bool waits = ::fstat(fd, &st) == 0 &&
                       (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
    kinds[fd] = waits ? Kind::MayWait : Kind::Regular;
  }
  return kinds[fd] == Kind::MayWait;
}

[[gnu::noinline, gnu::cold]] void BeforeWaitingCall() {
  SyncConsole();
  ActOnPendingBreak();
}

/// Before a read, write or close: on a file that can keep the call waiting, the terminal up to
/// date and a break that came since the last statement acted on now rather than after the wait.
inline void BeforeCall(int fd) {
  if (static_cast<unsigned>(fd) < NotedDescriptors && kinds[fd] == Kind::Regular) return;
  if (NoteKind(fd)) BeforeWaitingCall();
}

/// After a call that failed: whether to make it again. A signal's interruption is retried; a
/// break noted meanwhile (its handler interrupts blocking calls on purpose) ends the run here.
bool Interrupted() {
  if (errno != EINTR) return false;
  ActOnPendingBreak();
  return true;
}

[[noreturn]] void Fail(IoDirection direction = IoDirection::None) {
  FatalExit(SystemErrorCode(errno, direction));
}

int OpenOnce(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && Interrupted());
  return fd;
}

/// Reads the target of the link at `path` into `next`, as a path from the current folder, when
/// the link belongs to this user or to root. False with errno set otherwise. The owner and the
/// target are read from one descriptor of the link itself, so it cannot be swapped in between.
bool FollowTrustedLink(const char* path, char (&next)[PATH_MAX]) {
  const int link = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return false;
  struct stat st;
  char target[PATH_MAX];
  ssize_t size = -1;
  if (::fstatat(link, "", &st, AT_EMPTY_PATH) != 0) {
    // errno from fstatat
  } else if (!S_ISLNK(st.st_mode)) {
    errno = ELOOP;  // the loop lies in a folder of the path
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    errno = EACCES;
  } else {
    size = ::readlinkat(link, "", target, sizeof target);
  }
  const int savedErrno = errno;
  ::close(link);
  errno = savedErrno;
  if (size < 0) return false;
  if (static_cast<std::size_t>(size) >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  // A relative target is relative to the folder that holds the link.
  std::size_t folder = 0;
  if (target[0] != '/')
    if (const char* slash = std::strrchr(path, '/')) folder = static_cast<std::size_t>(slash - path) + 1;
  if (folder + static_cast<std::size_t>(size) >= sizeof next) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memmove(next, path, folder);
  std::memcpy(next + folder, target, static_cast<std::size_t>(size));
  next[folder + static_cast<std::size_t>(size)] = '\0';
  return true;
}

}  // namespace

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) Fail();
    if (opened != fd) FatalExit(ExitCode::InvalidHandle);
  }
}

int TryOpen(const char* name, int flags, mode_t mode) {
  char path[PATH_MAX];
  if (std::strlen(name) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(path, name);
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    const int fd = OpenOnce(path, flags, mode);
    // O_NOFOLLOW fails with ELOOP when the last component is a link: look at that link.
    if (fd >= 0 || errno != ELOOP) return fd;
    if (!FollowTrustedLink(path, path)) return -1;
  }
  errno = ELOOP;
  return -1;
}

int OpenChecked(const char* name, int flags, mode_t mode) {
  const int fd = TryOpen(name, flags, mode);
  if (fd < 0) Fail();
  return fd;
}

int OpenSystemLinkChecked(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && Interrupted());
  if (fd < 0) Fail();
  return fd;
}

const unsigned char* MapFileChecked(int fd, std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) Fail(IoDirection::Read);
  return static_cast<const unsigned char*>(mapped);
}

void UnmapFile(const unsigned char* bytes, std::size_t size) {
  ::munmap(const_cast<unsigned char*>(bytes), size);
}

bool IsRegularFile(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

struct stat StatChecked(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail();
  return st;
}

std::size_t ReadAtChecked(int fd, void* buffer, std::size_t size, off_t offset) {
  BeforeCall(fd);
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::pread(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (Interrupted()) continue;
      Fail(IoDirection::Read);
    }
    if (r == 0) break;  // the end of the file
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void ReadWholeAt(int fd, void* buffer, std::size_t size, off_t offset) {
  if (ReadAtChecked(fd, buffer, size, offset) != size) FatalExit(ExitCode::DiskReadError);
}

void AppendWhole(int fd, std::string_view bytes) {
  BeforeCall(fd);
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && Interrupted());
  if (written < 0) Fail(IoDirection::Write);
  if (static_cast<std::size_t>(written) != bytes.size()) {
    // Only a full disk or a file size limit shortens a write to a regular file. With O_APPEND
    // the offset stands at the end of the part written: cut that part off.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= written) std::ignore = ::ftruncate(fd, end - written);  // 101 either way
    FatalExit(ExitCode::DiskWriteError);
  }
}

void TruncateChecked(int fd, off_t length) {
  int r;
  do {
    r = ::ftruncate(fd, length);
  } while (r != 0 && Interrupted());
  if (r != 0) Fail(IoDirection::Write);
}

void CloseChecked(int fd, IoDirection direction) {
  BeforeCall(fd);
  if (fd >= 0 && fd < NotedDescriptors) kinds[fd] = Kind::Unknown;
  // A close interrupted by a signal has still released the handle on Linux: no retry.
  if (::close(fd) != 0 && errno != EINTR) Fail(direction);
}

}  // namespace twin
