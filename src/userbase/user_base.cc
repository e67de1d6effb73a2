// Every operation is checked at once and a failure ends the run with its code. Both opens ask
// for read and write access, as the base's own system does, but nothing is ever written: the
// file is opened without O_CREAT or O_TRUNC and no write call exists here.
#include "userbase/user_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"
#include "fatal/fatal.h"

namespace twin {
namespace {

int OpenExisting() {
  SyncConsole();
  int fd;
  do {
    fd = ::open(UserBaseName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailOnIoError(SystemErrorCode(errno));
  return fd;
}

void Close(int fd) {
  SyncConsole();
  // A close interrupted by a signal has still released the handle on Linux: no retry.
  if (::close(fd) != 0 && errno != EINTR) FailOnIoError(SystemErrorCode(errno));
}

}  // namespace

std::int64_t MeasureUserBase() {
  int fd = OpenExisting();
  struct stat st;
  SyncConsole();
  if (::fstat(fd, &st) != 0) FailOnIoError(SystemErrorCode(errno));
  // Anything but a regular file (a device, a pipe) has no record size to speak of.
  std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  Close(fd);
  return size;
}

std::int32_t UserCount(std::int64_t size) {
  return static_cast<std::int32_t>(size / static_cast<std::int64_t>(RecordSize));
}

void OpenUserBase(UserBase& base) { base.fd = OpenExisting(); }

void ReadUser(UserBase& base, std::int32_t n) {
  SyncConsoleAfterFrame();
  unsigned char* buffer = base.record.bytes;
  std::size_t got = 0;
  off_t offset = static_cast<off_t>(n) * static_cast<off_t>(RecordSize);
  while (got < RecordSize) {
    ssize_t r = ::pread(base.fd, buffer + got, RecordSize - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      FailOnIoError(SystemErrorCode(errno, IoDirection::Read));
    }
    if (r == 0) FailOnIoError(100);  // the file ends inside the record
    got += static_cast<std::size_t>(r);
  }
  MakeDisplayName(std::span<const unsigned char, NameSize>(buffer + NameOffset, NameSize),
                  base.displayName);
  NormalizePhone(std::span<const unsigned char, PhoneSize>(buffer + PhoneOffset, PhoneSize),
                 base.phoneKey);
}

void CloseUserBase(UserBase& base) {
  Close(base.fd);
  base.fd = -1;
}

}  // namespace twin
