// Both opens ask for read and write access, as the base's own system does, but nothing is ever
// written: the file is opened without O_CREAT or O_TRUNC and no write call is made here.
#include "userbase/user_base.h"

#include <fcntl.h>

#include <cstring>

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

bool ReadUser(UserBase& base, std::int64_t n) {
  unsigned char* buffer = base.record.bytes;
  ReadWholeAt(base.fd, buffer, RecordSize, static_cast<off_t>(n) * static_cast<off_t>(RecordSize),
              Sync::AfterFrame);
  const std::span<const unsigned char, NameSize> name(buffer + NameOffset, NameSize);
  const std::span<const unsigned char, PhoneSize> phone(buffer + PhoneOffset, PhoneSize);
  if (n < 0 || n >= KeptRecords) {
    MakeDisplayName(name, base.displayName);
    NormalizePhone(phone, base.phoneKey);
    return true;
  }
  KeptFields& kept = base.kept[n];
  const bool derive = !kept.valid || std::memcmp(kept.name, name.data(), NameSize) != 0 ||
                      std::memcmp(kept.phone, phone.data(), PhoneSize) != 0;
  if (derive) {
    std::memcpy(kept.name, name.data(), NameSize);
    std::memcpy(kept.phone, phone.data(), PhoneSize);
    MakeDisplayName(name, kept.displayName);
    NormalizePhone(phone, kept.phoneKey);
    kept.valid = true;
  }
  base.displayName = kept.displayName;
  base.phoneKey = kept.phoneKey;
  return derive;
}

void CloseUserBase(UserBase& base) {
  CloseChecked(base.fd);
  base.fd = -1;
}

}  // namespace twin
