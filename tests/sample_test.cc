// The sample user base of `make demo`: whole records plus a partial one, names in both scripts
// and of the widths where the report's columns change, and phone forms that meet in shared keys.
// Also the benchmarks' bases that the same tool writes, and the demo's listing of what a run found.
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

// After the demo's run, its match lines from the log: the last run's only, converted from code
// page 866 to UTF-8 under a line that says how to read the log so; where iconv is missing or the
// locale is not UTF-8, ASCII with "?" for every other byte, and that said. It never fails.
TEST(Sample, DemoListsTheRunsMatchLinesFromTheLog) {
  TempDir dir;
  const std::string sample = std::string("'") + TWIN_MAKE_SAMPLE + "' '" + dir.File("user.bbs") + "'";
  ASSERT_EQ(0, std::system((sample + " >/dev/null").c_str()));
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);  // the listing shows the last of the two
  // A folder of the tools the listing needs, iconv left out.
  std::filesystem::create_directory(dir.File("tools"));
  for (const char* tool : {"awk", "tr", "wc"})
    for (const char* folder : {"/usr/bin/", "/bin/"})
      if (std::filesystem::exists(std::string(folder) + tool)) {
        std::filesystem::create_symlink(std::string(folder) + tool, dir.File("tools/") + tool);
        break;
      }
  const auto list = [&](const std::string& lang, const std::string& path) {
    RunOptions options;
    options.program = "/bin/sh";
    options.args = {std::string(TWIN_SOURCE_DIR) + "/scripts/show-matches", "twin10ms.log"};
    options.env = {"LC_ALL=", "LC_CTYPE=", "LANG=" + lang};
    if (!path.empty()) options.env.push_back("PATH=" + path);
    return RunProgram(dir.path, options);
  };
  const std::string readSo = "iconv -f CP866 -t UTF-8 twin10ms.log | less";
  const std::string converted = "Found: Ivan Petrov              (123-4567)  -> "
                                "Дмитрий Иванович Соколов (123-4567)";
  const struct {
    std::string lang, path;
    std::string head;  // the first line
    std::string shows;
  } cases[] = {
      {"C.UTF-8", "",
       "The run's 40 match lines from twin10ms.log, in UTF-8 (read the log so yourself: " + readSo +
           "):",
       converted},
      {"C.UTF-8", dir.File("tools"),
       "The run's 40 match lines from twin10ms.log, each byte beyond ASCII as ? (iconv is missing "
       "here or cannot convert code page 866; with it: " + readSo + ")",
       "Found: Ivan Petrov              (123-4567)  -> ??????? ???????? ??????? (123-4567)"},
      {"C", "", "The run's 40 match lines from twin10ms.log, each byte beyond ASCII as ? (the "
       "terminal's locale is not UTF-8; on one: " + readSo + ")",
       "Found: Ivan Petrov              (123-4567)  -> ??????? ???????? ??????? (123-4567)"},
  };
  for (const auto& c : cases) {
    const RunResult run = list(c.lang, c.path);
    EXPECT_EQ(0, run.exitCode) << c.lang << " " << c.path << "\n" << run.errors;
    std::vector<std::string> lines;  // each ended by LF
    for (std::size_t at = 0, end; (end = run.output.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(run.output.substr(at, end - at));
    ASSERT_EQ(41u, lines.size()) << run.output;
    EXPECT_EQ(c.head, lines[0]);
    for (std::size_t n = 1; n < lines.size(); ++n) EXPECT_TRUE(lines[n].starts_with("! ")) << lines[n];
    EXPECT_NE(std::string::npos, run.output.find(c.shows)) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find('\r'));
    if (c.shows != converted) {
      EXPECT_TRUE(std::all_of(run.output.begin(), run.output.end(),
                              [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
    }
  }
  // A run that wrote no log, or no match line.
  std::filesystem::remove(dir.File("twin10ms.log"));
  RunResult run = list("C.UTF-8", "");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("No run log at twin10ms.log: the run wrote none.\n", run.output);
  WriteUserBase(dir.File("user.bbs"), {{"USER ONE", "123-4567"}});
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  run = list("C.UTF-8", "");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("No match line in the last run of twin10ms.log.\n", run.output);
}

}  // namespace
}  // namespace twin::testing
