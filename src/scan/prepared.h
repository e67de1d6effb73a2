#pragma once
// The scan's one table of prepared records: for each record it compares, what every pass needs of
// it, made from the record's name and phone bytes and kept for as long as the record holds those
// bytes. A scan reads each record again in every pass; a record rewritten meanwhile is made anew.

#include <cstdint>
#include <cstring>

#include "scan/report.h"
#include "userbase/user_base.h"

namespace twin {

/// How many records a scan compares, from the first.
constexpr std::int64_t ScanLimit = 250;

/// The bytes of a phone key: at most PhoneSize, padded with NULs, which a key never holds; two
/// keys are equal when all their bytes are.
constexpr std::size_t KeyBytes = 16;
static_assert(PhoneSize < KeyBytes);

struct PreparedRecord {
  bool made = false;                   ///< false until first made
  unsigned char name[NameSize] = {};   ///< the name and phone bytes it was made from
  unsigned char phone[PhoneSize] = {};
  unsigned char key[KeyBytes] = {};    ///< the phone key
  PrintedFields printed;               ///< the name and key as reports print them, and whether clean
};

struct PreparedRecords {
  PreparedRecord records[ScanLimit];
};

/// Makes `prepared` from the record's name and phone fields.
void MakePrepared(PreparedRecord& prepared, const UserRecord& record);

/// The prepared record n (below ScanLimit) for the record just read: the one in the table when it
/// was made from the same name and phone bytes, else one made from them, which the table keeps.
inline const PreparedRecord& Prepare(PreparedRecords& table, std::int64_t n,
                                     const UserRecord& record) {
  PreparedRecord& prepared = table.records[n];
  if (!prepared.made ||
      std::memcmp(prepared.name, NameField(record).data(), NameSize) != 0 ||
      std::memcmp(prepared.phone, PhoneField(record).data(), PhoneSize) != 0)
    MakePrepared(prepared, record);
  return prepared;
}

}  // namespace twin
