// The file calls on POSIX: descriptors, openat from folder descriptors for the link rule,
// pread, one write with O_APPEND, flock.
#include "fileio/checked_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "fileio/waiting_steps.h"


namespace twin {
namespace {

// How many links one name may lead through before it counts as a loop: as many as the system
// itself follows in one name.
constexpr int MaxLinkHops = 40;

// What a descriptor is, noted from the status StatChecked had or by one fstat at its first read,
// write or close, and forgotten at its close: whether a call on it can wait indefinitely for
// another process or a device.
enum class Kind : unsigned char { Unknown, Regular, MayWait };
constexpr int NotedDescriptors = 64;  // the run's own few; any above count as MayWait
Kind kinds[NotedDescriptors];

bool CanWait(const struct stat& st) {
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

// Notes what `fd` is at its first call; whether a call on it can wait. A regular file, once
// noted, is told by one look at `kinds` (BeforeCall).
[[gnu::noinline, gnu::cold]] bool NoteKind(int fd) {
  if (fd < 0 || fd >= NotedDescriptors) return true;
  if (kinds[fd] == Kind::Unknown) {
    struct stat st;
    kinds[fd] = ::fstat(fd, &st) == 0 && CanWait(st) ? Kind::MayWait : Kind::Regular;
  }
  return kinds[fd] == Kind::MayWait;
}

/// Notes what `fd` is from a status already had, so that its first call asks no more.
void NoteKind(int fd, const struct stat& st) {
  if (fd >= 0 && fd < NotedDescriptors && kinds[fd] == Kind::Unknown)
    kinds[fd] = CanWait(st) ? Kind::MayWait : Kind::Regular;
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
  ActOnInterruption();
  return true;
}

[[noreturn]] void Fail(IoDirection direction = IoDirection::None) {
  FatalExit(SystemErrorCode(errno, direction));
}

/// The open(2) flags and creation mode of an OpenMode.
int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadExisting: return O_RDONLY;
    case OpenMode::ReadWriteExisting: return O_RDWR;
    case OpenMode::AppendOrCreate: return O_RDWR | O_APPEND | O_CREAT;
  }
  return O_RDONLY;
}
constexpr mode_t CreateMode = 0666;

/// Closes `fd` unless it stands for the current folder, keeping errno.
void CloseKeepingErrno(int fd) {
  if (fd == AT_FDCWD) return;
  const int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
}

/// A path being resolved: the part not yet looked up, as a string of its own so that a link's
/// target can be put in front of it.
struct PathLeft {
  char text[PATH_MAX];
  std::size_t at = 0;  ///< where the next component starts
};

/// Sets `left` to `front` followed by what is left of it after its current component, which
/// ends at `componentEnd`. False with ENAMETOOLONG when that does not fit.
bool PutInFront(PathLeft& left, std::string_view front, std::size_t componentEnd) {
  const std::string_view rest(left.text + componentEnd);  // "" or "/..."
  if (front.size() + rest.size() >= sizeof left.text) {
    errno = ENAMETOOLONG;
    return false;
  }
  char joined[PATH_MAX];
  std::memcpy(joined, front.data(), front.size());
  std::memcpy(joined + front.size(), rest.data(), rest.size());
  joined[front.size() + rest.size()] = '\0';
  std::memcpy(left.text, joined, front.size() + rest.size() + 1);
  left.at = 0;
  return true;
}

/// Whether the link whose status is `st`, found in `folder`, may be followed: it belongs to this
/// user, to root, or to the owner of the folder that holds it, who could put anything there
/// anyway. A link that someone else who may write the folder planted is not followed.
bool TrustedLink(int folder, const struct stat& st) {
  if (st.st_uid == ::geteuid() || st.st_uid == 0) return true;
  struct stat holder;
  const int r = folder == AT_FDCWD ? ::stat(".", &holder) : ::fstat(folder, &holder);
  return r == 0 && holder.st_uid == st.st_uid;
}

/// Reads the target of the link `link` (an O_PATH descriptor of it, whose status is `st`), found
/// in `folder`, when it may be followed; false with errno set otherwise. Owner and target come
/// from one descriptor of the link itself, so the link cannot be swapped in between.
bool ReadTrustedLink(int folder, int link, const struct stat& st, char (&target)[PATH_MAX],
                     std::size_t& size) {
  if (!TrustedLink(folder, st)) {
    errno = EACCES;
    return false;
  }
  const ssize_t got = ::readlinkat(link, "", target, sizeof target);
  if (got < 0) return false;
  if (static_cast<std::size_t>(got) >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  size = static_cast<std::size_t>(got);
  return true;
}

/// Opens `name`, one component at a time from the current folder (or the root), each looked up
/// in the folder descriptor of the one before it and never through a link by the system: every
/// symbolic link met, in any component and in the targets of the links followed, is read here
/// and followed only when it belongs to this user, to root or to the folder's owner. So no link
/// that someone else planted, nor one swapped in between the look and the use, can lead the
/// open elsewhere.
int OpenResolved(const char* name, int flags, mode_t mode) {
  PathLeft left;
  if (std::strlen(name) >= sizeof left.text) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(left.text, name);
  int folder = AT_FDCWD;
  int hops = 0;
  for (;;) {
    if (left.text[left.at] == '/') {
      CloseKeepingErrno(folder);
      folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return -1;
      while (left.text[left.at] == '/') ++left.at;
    }
    // The next component. A name that ends in "/" names a folder: its last component is looked
    // up as a folder, and then the folder itself is opened, as ".".
    char component[NAME_MAX + 1] = ".";
    std::size_t end = left.at;
    while (left.text[end] != '\0' && left.text[end] != '/') ++end;
    if (end - left.at > NAME_MAX) {
      CloseKeepingErrno(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
    if (end > left.at) {
      std::memcpy(component, left.text + left.at, end - left.at);
      component[end - left.at] = '\0';
    }
    std::size_t next = end;
    while (left.text[next] == '/') ++next;
    const bool last = left.text[end] == '\0';

    int fd;
    do {
      fd = last ? ::openat(folder, component, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode)
                : ::openat(folder, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && Interrupted());
    bool looked = !last;  // fd is a descriptor of the entry itself, which may be a link
    // O_NOFOLLOW refuses a link as the last component with ELOOP: look at that link.
    if (fd < 0 && last && errno == ELOOP) {
      fd = ::openat(folder, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      looked = true;
    }
    if (fd < 0 || !looked) {  // failed, or the last component opened for use
      CloseKeepingErrno(folder);
      return fd;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      CloseKeepingErrno(fd);
      CloseKeepingErrno(folder);
      return -1;
    }
    if (S_ISLNK(st.st_mode) || last) {
      // A link, or no link after all at the last component: swapped meanwhile, so look again.
      char target[PATH_MAX];
      std::size_t size = 0;
      bool again = ++hops <= MaxLinkHops;
      if (!again) errno = ELOOP;
      if (again && S_ISLNK(st.st_mode))
        again = ReadTrustedLink(folder, fd, st, target, size) &&
                PutInFront(left, std::string_view(target, size), end);
      CloseKeepingErrno(fd);
      if (!again) {
        CloseKeepingErrno(folder);
        return -1;
      }
      continue;  // a target from the folder that holds its link
    }
    if (!S_ISDIR(st.st_mode)) {
      CloseKeepingErrno(fd);
      CloseKeepingErrno(folder);
      errno = ENOTDIR;
      return -1;
    }
    CloseKeepingErrno(folder);
    folder = fd;
    left.at = next;
  }
}

/// Only a full disk or a file size limit shortens a write to a regular file. With O_APPEND the
/// offset stands at the end of the part written: that part is cut off, but only while the file
/// still ends there, so that nothing another writer appended since is lost.
[[noreturn, gnu::noinline, gnu::cold]] void EndShortWrite(int fd, ssize_t written) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end >= written && ::fstat(fd, &st) == 0 && st.st_size == end)
    std::ignore = ::ftruncate(fd, end - written);  // 101 either way
  FatalExit(ExitCode::DiskWriteError);
}

}  // namespace

void OpenStandardDescriptors() {
  // One look at all three: a closed one is reported invalid. Should the look itself fail, each
  // is asked on its own.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool looked = ::poll(standard, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool closed = looked ? (standard[fd].revents & POLLNVAL) != 0
                               : ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // The lowest free number is this one, as every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) Fail();
    if (opened != fd) FatalExit(ExitCode::InvalidHandle);
  }
}

int OpenChecked(const char* name, OpenMode mode) {
  const int fd = OpenResolved(name, OpenFlags(mode), CreateMode);
  if (fd < 0) Fail();
  return fd;
}

int TryOpenFollowing(const char* path) {
  int fd;
  do {
    // Never waits: a FIFO put where the program's file was opens at once, to be passed over.
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && Interrupted());
  return fd;
}

FileStatus StatChecked(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail();
  NoteKind(fd, st);
  return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          static_cast<FileOffset>(st.st_size),
          S_ISREG(st.st_mode)    ? FileKind::Regular
          : S_ISFIFO(st.st_mode) ? FileKind::Fifo
                                 : FileKind::Other};
}

std::size_t ReadAtChecked(int fd, void* buffer, std::size_t size, FileOffset offset) {
  BeforeCall(fd);
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (r < 0) {
      if (Interrupted()) continue;
      Fail(IoDirection::Read);
    }
    if (r == 0) break;  // the end of the file
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void AppendWhole(int fd, std::string_view bytes) {
  BeforeCall(fd);
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && Interrupted());
  if (written < 0) Fail(IoDirection::Write);
  if (static_cast<std::size_t>(written) != bytes.size()) EndShortWrite(fd, written);
}

void LockChecked(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && Interrupted());
  if (r == 0 || errno == ENOLCK || errno == EOPNOTSUPP) return;
  if (errno == EWOULDBLOCK) FatalExit(ExitCode::AccessDenied);
  Fail();
}

void TruncateChecked(int fd, FileOffset length) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(length));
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
