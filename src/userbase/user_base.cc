// Both opens ask for read and write access, as the base's own system does, but nothing is ever
// written: the file must exist, is never created or emptied, and no write call is made here.
#include "userbase/user_base.h"

#include "fileio/checked_io.h"

namespace twin {

std::int64_t MeasureUserBase(FileId& measured) {
  const int fd = OpenChecked(UserBaseName, OpenMode::ReadWriteExisting);
  const FileStatus status = StatChecked(fd);
  measured = status.id;
  // Anything but a regular file (a device, a pipe) has no record size to speak of.
  const std::int64_t size = status.kind == FileKind::Regular ? status.size : 0;
  CloseChecked(fd);
  return size;
}

std::int64_t UserCount(std::int64_t size) {
  return size / static_cast<std::int64_t>(RecordSize);
}

void OpenUserBase(UserBase& base) {
  base.fd = OpenChecked(UserBaseName, OpenMode::ReadWriteExisting);
}

void CloseUserBase(UserBase& base) {
  CloseChecked(base.fd);
  base.fd = -1;
}

}  // namespace twin
