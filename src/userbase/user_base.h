#pragma once
// The user base "user.bbs": fixed 460-byte records, no header, read and never written.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fileio/checked_io.h"
#include "userbase/phone_key.h"

namespace twin {

// Record layout: NameField bytes 0-35, PhoneField bytes 93-107; no other byte is read.
constexpr std::size_t RecordSize = 460;
constexpr std::size_t NameOffset = 0;
constexpr std::size_t PhoneOffset = 93;

constexpr const char* UserBaseName = "user.bbs";

struct UserRecord {
  unsigned char bytes[RecordSize];
};

/// The record handle and the record read last.
struct UserBase {
  int fd = -1;  ///< open from OpenUserBase to CloseUserBase
  UserRecord record;
};

/// Opens "user.bbs" on a handle of its own, takes its size in bytes and which file it is, and
/// closes it.
std::int64_t MeasureUserBase(FileId& measured);

/// The number of whole records in a file of `size` bytes; a partial tail is not counted.
std::int64_t UserCount(std::int64_t size);

/// Opens "user.bbs" for record reads (existing file only; asks read and write access).
void OpenUserBase(UserBase& base);

/// One positioned 460-byte read of record n (from 0) into base.record, which it returns.
/// Short read: 100.
inline const UserRecord& ReadUser(UserBase& base, std::int64_t n) {
  ReadWholeAt(base.fd, base.record.bytes, RecordSize, n * static_cast<FileOffset>(RecordSize));
  return base.record;
}

/// The record's name and phone fields.
inline std::span<const unsigned char, NameSize> NameField(const UserRecord& record) {
  return std::span<const unsigned char, NameSize>(record.bytes + NameOffset, NameSize);
}
inline std::span<const unsigned char, PhoneSize> PhoneField(const UserRecord& record) {
  return std::span<const unsigned char, PhoneSize>(record.bytes + PhoneOffset, PhoneSize);
}

void CloseUserBase(UserBase& base);

}  // namespace twin
