#pragma once
// User bases built from rows, for the tests, the sample tool, the benchmarks and the fuzz seeds:
// the one way this tree writes a "user.bbs".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace twin::testing {

/// One user: the raw bytes of the name field (up to 36) and of the phone field (up to 15);
/// shorter values are padded with NULs, as the base's own system leaves them.
struct UserRow {
  std::string name;
  std::string phone;
};

/// What fills a record outside its fields unless told otherwise: a reader that strays outside
/// them shows it.
inline constexpr char StrayFill = '\xEE';

/// The 460-byte record of a row, every byte outside the two fields `fill`; longer values are cut
/// to their field.
std::string MakeRecord(const UserRow& row, char fill = StrayFill);

/// Puts `bytes` at `offset` of `record`, padded with NULs to `size`; false, and the record
/// unchanged, when they do not fit.
bool PutField(std::string& record, std::size_t offset, std::size_t size, std::string_view bytes);

/// Writes `rows` as a user base to `path`, followed by `tail` bytes of a partial record; throws
/// when it cannot.
void WriteUserBase(const std::string& path, const std::vector<UserRow>& rows, std::size_t tail = 0);

/// The users a scan takes at most.
inline constexpr int ScannedUsers = 250;

/// "USER ONE" and "USER TWO", whose numbers, written in two forms, give one key: two reports.
std::vector<UserRow> TwoUsersOfOneKey();

/// 250 users "USER 0".. of one key, 123-4567: the scan's worst case (62,250 reports).
std::vector<UserRow> OneKeyUsers();

/// 250 users "USER 0".. of 250 different keys written in the same form as OneKeyUsers' (the
/// worst case's record reads, no report).
std::vector<UserRow> DistinctKeyUsers();

}  // namespace twin::testing
