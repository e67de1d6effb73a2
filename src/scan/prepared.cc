#include "scan/prepared.h"

#include <cstring>

namespace twin {
namespace {

// Kept out of line: a scan makes each record once and finds it made some 250 times.
[[gnu::noinline]] void Make(PreparedRecord& prepared, std::span<const unsigned char, NameSize> name,
                            std::span<const unsigned char, PhoneSize> phone) {
  std::memcpy(prepared.name, name.data(), NameSize);
  std::memcpy(prepared.phone, phone.data(), PhoneSize);
  FieldString displayName, phoneKey;
  MakeDisplayName(name, displayName);
  NormalizePhone(phone, phoneKey);
  std::memset(prepared.key, 0, KeyBytes);
  std::memcpy(prepared.key, phoneKey.bytes, phoneKey.size);
  prepared.printed = Printed(displayName.View(), phoneKey.View());
  prepared.made = true;
}

}  // namespace

const PreparedRecord& Prepare(PreparedRecords& table, std::int64_t n, const UserRecord& record) {
  PreparedRecord& prepared = table.records[n];
  const std::span<const unsigned char, NameSize> name = NameField(record);
  const std::span<const unsigned char, PhoneSize> phone = PhoneField(record);
  if (!prepared.made || std::memcmp(prepared.name, name.data(), NameSize) != 0 ||
      std::memcmp(prepared.phone, phone.data(), PhoneSize) != 0)
    Make(prepared, name, phone);
  return prepared;
}

}  // namespace twin
