/*
 * Assembles user records in memory, the two fields laid over a filled background, and joins them
 * into a base written in one go. WriteUserBase gets its records from MakeRecord, which places each
 * field through PutField. The row lists at the end are input for it.
 */
#include "testkit/user_records.h"

#include "testkit/files.h"
#include "userbase/user_base.h"

namespace twin::testing {

bool PutField(std::string& record, std::size_t offset, std::size_t size, std::string_view bytes) {
  // The whole field must lie inside the record, even when the bytes alone would fit.
  if (bytes.size() > size || offset + size > record.size()) return false;
  record.replace(offset, size, std::string(bytes).append(size - bytes.size(), '\0'));
  return true;
}

std::string MakeRecord(const UserRow& row, char fill) {
  std::string record(RecordSize, fill);
  // Values are cut first, so PutField has no reason to refuse them.
  PutField(record, NameOffset, NameSize, std::string_view(row.name).substr(0, NameSize));
  PutField(record, PhoneOffset, PhoneSize, std::string_view(row.phone).substr(0, PhoneSize));
  return record;
}

void WriteUserBase(const std::string& path, const std::vector<UserRow>& rows, std::size_t tail) {
  std::string bytes;
  for (const UserRow& row : rows) bytes += MakeRecord(row);
  // A tail above 460 still adds only 460 bytes, as substr stops at the record's end.
  bytes += MakeRecord({"PARTIAL", "1234567"}).substr(0, tail);
  WriteFile(path, bytes);
}

std::vector<UserRow> TwoUsersOfOneKey() { return {{"USER ONE", "123-4567"}, {"USER TWO", "123 45 67"}}; }

std::vector<UserRow> OneKeyUsers() {
  std::vector<UserRow> rows;
  for (int i = 0; i < ScannedUsers; ++i)
    rows.push_back({"USER " + std::to_string(i), "7 095 123-4567"});
  return rows;
}

std::vector<UserRow> DistinctKeyUsers() {
  std::vector<UserRow> rows;
  // 1000 to 1249 all have four digits, so each number is 14 characters and fits the 15-byte field
  // uncut.
  for (int i = 0; i < ScannedUsers; ++i)
    rows.push_back({"USER " + std::to_string(i), "7 095 123-" + std::to_string(1000 + i)});
  return rows;
}

}  // namespace twin::testing
