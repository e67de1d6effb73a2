/*
 * Turns one user record into its raw fields, kept to detect later changes, plus a padded phone key
 * and printable forms.
 */
#include "scan/prepared.h"

namespace twin {

void MakePrepared(PreparedRecord& prepared, const UserRecord& record) {
  const std::span<const unsigned char, NameSize> name = NameField(record);
  const std::span<const unsigned char, PhoneSize> phone = PhoneField(record);
  std::memcpy(prepared.name, name.data(), NameSize);
  std::memcpy(prepared.phone, phone.data(), PhoneSize);
  FieldString displayName, phoneKey;
  MakeDisplayName(name, displayName);
  NormalizePhone(phone, phoneKey);
  // Clears the old key first: remaking "123-45678" as "123-4567" would otherwise leave the final 8
  // behind.
  std::memset(prepared.key, 0, KeyBytes);
  std::memcpy(prepared.key, phoneKey.bytes, phoneKey.size);
  prepared.printed = Printed(displayName.View(), phoneKey.View());
  prepared.made = true;
}

}  // namespace twin
