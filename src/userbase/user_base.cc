// Both opens ask for read and write access, as the base's own system does, but nothing is ever
// written: the file is opened without O_CREAT or O_TRUNC and no write call is made here.
#include "userbase/user_base.h"

#include <fcntl.h>

#include "fileio/checked_io.h"

namespace twin {

std::int64_t MeasureUserBase(FileId& measured) {
  const int fd = OpenChecked(UserBaseName, O_RDWR);
  const struct stat st = StatChecked(fd);
  measured = IdOf(st);
  // Anything but a regular file (a device, a pipe) has no record size to speak of.
  const std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  CloseChecked(fd);
  return size;
}

std::int64_t UserCount(std::int64_t size) {
  return size / static_cast<std::int64_t>(RecordSize);
}

void OpenUserBase(UserBase& base) { base.fd = OpenChecked(UserBaseName, O_RDWR); }

void CloseUserBase(UserBase& base) {
  CloseChecked(base.fd);
  base.fd = -1;
}

}  // namespace twin
