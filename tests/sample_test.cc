// The sample user base of `make demo`: whole records plus a partial one, names in both scripts
// and of the widths where the report's columns change, and phone forms that meet in shared keys.
// Also the benchmarks' bases that the same tool writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "userbase/phone_key.h"
#include "userbase/user_base.h"

namespace twin::testing {
namespace {

TEST(Sample, WritesFortyUsersAPartialRecordAndTheIntendedKeys) {
  TempDir dir;
  std::string path = dir.File("base.bbs");
  std::string command = std::string("'") + TWIN_MAKE_SAMPLE + "' '" + path + "' >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(40 * RecordSize + 100, bytes.size());
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ(bytes, ReadFile(path)) << "the same bytes every run";

  std::map<std::string, int> keys;  // key -> users holding it
  std::map<std::size_t, int> nameLengths;
  bool cyrillic = false;
  for (std::size_t n = 0; n < 40; ++n) {
    const auto* record = reinterpret_cast<const unsigned char*>(bytes.data() + n * RecordSize);
    FieldString name, key;
    MakeDisplayName(std::span<const unsigned char, NameSize>(record + NameOffset, NameSize), name);
    NormalizePhone(std::span<const unsigned char, PhoneSize>(record + PhoneOffset, PhoneSize), key);
    ++keys[std::string(key.View())];
    ++nameLengths[name.size];
    // Cyrillic letters of code page 866: 0x80-0xAF and 0xE0-0xF1.
    cyrillic |= std::any_of(name.bytes, name.bytes + name.size, [](char c) {
      auto b = static_cast<unsigned char>(c);
      return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
    });
  }
  std::map<std::string, int> shared;
  for (const auto& [key, users] : keys)
    if (users > 1) shared[key] = users;
  const std::map<std::string, int> expected = {
      {"", 3},          {"123-4567", 4}, {"234-5678", 3}, {"123-45 67", 3},
      {"345-6789", 3},  {"987-6543", 2}, {"765-4321", 2},
  };
  EXPECT_EQ(expected, shared);
  // Near misses keep keys of their own.
  for (const char* key : {"8(095)123-4567", "+70951234567", "70951234567", "-123-4567"})
    EXPECT_EQ(1, keys[key]) << key;
  for (std::size_t length : {23, 24, 36}) EXPECT_GE(nameLengths[length], 2) << length;
  EXPECT_TRUE(cyrillic);
}

// The benchmarks' bases: the worst case and its base without reports, as the record builder
// writes them; anything else is a usage error that writes nothing.
TEST(Sample, WritesTheBenchmarkBasesAndRefusesOtherOptions) {
  TempDir dir;
  const auto run = [&](const std::string& arguments) {
    const std::string command = "cd '" + dir.path + "' && '" + TWIN_MAKE_SAMPLE + "' " +
                                arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const struct {
    const char* option;
    std::vector<UserRow> rows;
  } bases[] = {{"--one-key", OneKeyUsers()}, {"--distinct-keys", DistinctKeyUsers()}};
  for (const auto& base : bases) {
    ASSERT_EQ(0, run(std::string(base.option) + " '" + dir.File("made.bbs") + "'")) << base.option;
    WriteUserBase(dir.File("built.bbs"), base.rows);
    EXPECT_EQ(ReadFile(dir.File("built.bbs")), ReadFile(dir.File("made.bbs"))) << base.option;
  }
  for (const char* arguments : {"--worst '%s'", "--one-key", "--one-key '%s' extra"}) {
    std::string line = arguments;
    if (const std::size_t at = line.find("%s"); at != std::string::npos)
      line.replace(at, 2, dir.File("refused.bbs"));
    EXPECT_EQ(2, run(line)) << arguments;
    EXPECT_FALSE(std::filesystem::exists(dir.File("refused.bbs"))) << arguments;
    EXPECT_FALSE(std::filesystem::exists(dir.File("--one-key"))) << arguments;
  }
}

}  // namespace
}  // namespace twin::testing
