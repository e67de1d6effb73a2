#pragma once
// The user base "user.bbs": fixed 460-byte records, no header, read and never written.

#include <cstddef>
#include <cstdint>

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

/// A record's name and key with the field bytes they were derived from. A scan reads each of
/// its records again in every pass: the values are derived again only when those bytes differ.
struct KeptFields {
  bool valid = false;
  unsigned char name[NameSize] = {};
  unsigned char phone[PhoneSize] = {};
  FieldString displayName;
  FieldString phoneKey;
};

/// How many records, from the first, keep their fields: as many as a scan reads.
constexpr std::int64_t KeptRecords = 250;

/// The record handle and the values of the record read last.
struct UserBase {
  /// Meaningful once OpenUserBase has run. Zero, as every member starts, so that the run's base
  /// with its kept fields lies in zeroed memory rather than in the program file.
  int fd = 0;
  UserRecord record = {};
  FieldString displayName;
  FieldString phoneKey;
  KeptFields kept[KeptRecords];
};

/// Opens "user.bbs" on a handle of its own, takes its size in bytes and which file it is, and
/// closes it.
std::int64_t MeasureUserBase(FileId& measured);

/// The number of whole records in a file of `size` bytes; a partial tail is not counted.
std::int64_t UserCount(std::int64_t size);

/// Opens "user.bbs" for record reads (existing file only; asks read and write access).
void OpenUserBase(UserBase& base);

/// One positioned 460-byte read of record n (from 0), then its name and key: derived from the
/// bytes just read, or kept from an earlier read of the same bytes. True when derived anew: at
/// the first read of a kept record, when its bytes differ, and for every record beyond.
/// Short read: 100.
bool ReadUser(UserBase& base, std::int64_t n);

void CloseUserBase(UserBase& base);

}  // namespace twin
