// Whole runs of the built program in plain mode (stdout on a pipe), under a fixed clock:
// the run log's bytes and the final screen, compared with what a run must produce.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/log_block.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

constexpr const char* FakeTimeLibrary = TWIN_FAKETIME_LIBRARY;
constexpr const char* Stamp = "5 Mar 14:07:09";

/// A run with the clock stopped at `moment`, local time in the zone `zone`.
RunResult RunAtFixedTime(const TempDir& dir, const std::string& moment = "2026-03-05 14:07:09",
                         const std::string& zone = "UTC") {
  RunOptions options;
  options.env = {std::string("LD_PRELOAD=") + FakeTimeLibrary, "FAKETIME=" + moment,
                 "TZ=" + zone, "ASAN_OPTIONS=verify_asan_link_order=0"};
  return RunProgram(dir.path, options);
}

// One match line: the names as the log prints them (shorter than 23, padded to 24) and the key.
struct Report {
  std::string outer, inner, key;
};

// One run's block as the log must hold it.
std::string Block(int users, const std::vector<Report>& reports, bool notice = false) {
  std::vector<std::string> found;
  for (const Report& r : reports)
    found.push_back(r.outer + " (" + r.key + ")  -> " + r.inner + " (" + r.key + ")");
  return LogBlock(Stamp, users, found, notice);
}

std::vector<UserRow> DistinctUsers(int count) {
  std::vector<UserRow> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({"USER " + std::to_string(i), std::to_string(1000000 + i)});
  return rows;
}

TEST(Run, LogBlockForSmallBases) {
  struct Case {
    std::string name;
    std::vector<UserRow> rows;
    std::vector<Report> reports;
  } cases[] = {
      {"empty base", {}, {}},
      {"one record", {{"SOLO", "123-4567"}}, {}},
      {"two different keys", {{"A", "1234567"}, {"B", "7654321"}}, {}},
      {"two records share a key",
       {{"USER ONE", "7 095 123-4567"}, {"USER TWO", "(095)-123=4567"}},
       {{"USER ONE                ", "USER TWO                ", "123-4567"},
        {"USER TWO                ", "USER ONE                ", "123-4567"}}},
      {"three records share a key",
       {{"A", "1234567"}, {"B", "123-4567"}, {"C", "123=4567"}},
       {{"A                       ", "B                       ", "123-4567"},
        {"A                       ", "C                       ", "123-4567"},
        {"B                       ", "A                       ", "123-4567"},
        {"B                       ", "C                       ", "123-4567"},
        {"C                       ", "A                       ", "123-4567"},
        {"C                       ", "B                       ", "123-4567"}}},
      {"records 0 and 2 share a key",
       {{"A", "1234567"}, {"B", "7654321"}, {"C", "123 4567"}},
       {{"A                       ", "C                       ", "123-4567"},
        {"C                       ", "A                       ", "123-4567"}}},
      {"empty keys match each other",
       {{"A", ""}, {"B", std::string(" \0 ", 3)}},
       {{"A                       ", "B                       ", "        "},
        {"B                       ", "A                       ", "        "}}},
      {"names of 22, 23 and 36 bytes",
       {{"NAME OF TWENTY-TWO BYT", "1234567"},
        {"NAME OF TWENTY-THREE BY", "123-4567"},
        {"A NAME THAT FILLS THE WHOLE FIELD 36", "123=4567"}},
       {{"NAME OF TWENTY-TWO BYT  ", "NAME OF TWENTY-THREE BY", "123-4567"},
        {"NAME OF TWENTY-TWO BYT  ", "A NAME THAT FILLS THE WHOLE FIELD 36", "123-4567"},
        {"NAME OF TWENTY-THREE BY", "NAME OF TWENTY-TWO BYT  ", "123-4567"},
        {"NAME OF TWENTY-THREE BY", "A NAME THAT FILLS THE WHOLE FIELD 36", "123-4567"},
        {"A NAME THAT FILLS THE WHOLE FIELD 36", "NAME OF TWENTY-TWO BYT  ", "123-4567"},
        {"A NAME THAT FILLS THE WHOLE FIELD 36", "NAME OF TWENTY-THREE BY", "123-4567"}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), c.rows, 200);
    RunResult run = RunAtFixedTime(dir);
    EXPECT_EQ(0, run.exitCode) << c.name << "\n" << run.output;
    EXPECT_EQ(Block(static_cast<int>(c.rows.size()), c.reports), ReadFile(dir.File("twin10ms.log")))
        << c.name;
  }
}

TEST(Run, NoticeFromThreeHundredRecordsAndScanCutAt250) {
  for (int users : {299, 300}) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), DistinctUsers(users));
    RunResult run = RunAtFixedTime(dir);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(Block(users, {}, users >= 300), ReadFile(dir.File("twin10ms.log"))) << users;
  }
  // Record 250 shares record 0's key but lies beyond the scan.
  TempDir dir;
  std::vector<UserRow> rows = DistinctUsers(251);
  rows[250].phone = rows[0].phone;
  WriteUserBase(dir.File("user.bbs"), rows);
  RunResult run = RunAtFixedTime(dir);
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(Block(251, {}), ReadFile(dir.File("twin10ms.log")));
}

TEST(Run, AppendsToAnExistingLogAndCutsATrailingEndOfFileMark) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1"}});
  ASSERT_EQ(0, RunAtFixedTime(dir).exitCode);
  ASSERT_EQ(0, RunAtFixedTime(dir).exitCode);
  std::string two = Block(1, {}) + Block(1, {});
  EXPECT_EQ(two, ReadFile(dir.File("twin10ms.log")));  // two empty lines between the blocks

  // A mark within the last 128 bytes is cut with what follows it; one before them stays.
  std::string old = "\x1A" "early mark\r\n" + std::string(200, 'x') + "\r\nlast\x1A\x1A junk";
  WriteFile(dir.File("twin10ms.log"), old);
  ASSERT_EQ(0, RunAtFixedTime(dir).exitCode);
  EXPECT_EQ(old.substr(0, old.find("\x1A\x1A")) + Block(1, {}), ReadFile(dir.File("twin10ms.log")));
}

// One second before the epoch in a zone three hours east: the clock reads -1 there, a value no
// cache of the conversion may take for "nothing converted yet".
TEST(Run, ClockReadingOfMinusOneShowsItsOwnTime) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1"}});
  ASSERT_EQ(0, RunAtFixedTime(dir, "1970-01-01 02:59:59", "MSK-3").exitCode);
  const std::string log = ReadFile(dir.File("twin10ms.log"));
  EXPECT_NE(std::string::npos, log.find("\r\n+ 1 Jan 02:59:59 TWIN  ")) << log;
  EXPECT_EQ(std::string::npos, log.find("00:00:00")) << log;
}

TEST(Run, ControlBytesOfANameCannotSplitOrForgeALogLine) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"),
                {{"EVIL\r\n! forged\x1b[2J", "1234567"}, {"GOOD", "1234567"}});
  RunResult run = RunAtFixedTime(dir);
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(Block(2, {{"EVIL?" "?! forged?[2J      ", "GOOD                    ", "123-4567"},
                      {"GOOD                    ", "EVIL?" "?! forged?[2J      ", "123-4567"}}),
            ReadFile(dir.File("twin10ms.log")));
  EXPECT_EQ(std::string::npos, run.output.find('\x1b'));
}

TEST(Run, FinalScreenAfterAScan) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  RunResult run = RunAtFixedTime(dir);
  ASSERT_EQ(0, run.exitCode);
  // The closing block fills the scan area and has scrolled it up twice; the spinner shows
  // what the third pass drew.
  std::vector<std::string> screen = {
      "                                                                             \\",
      TitleRow,
      "Duplicate phone finder for BBS users.",
      "",
      "Reports the user accounts that share one phone.",
      "Users found: 3",
      "-------------------------------------------------------------------------------",
      "",
      "",
  };
  screen.insert(screen.end(), ClosingText.begin(), ClosingText.end());
  screen.insert(screen.end(), {
      "",
      "",
      "",
      "Each user sharing a phone with another is shown and logged: twin10ms.log",
      "                                          One phone, one user account",
  });
  EXPECT_EQ(EachEndedBy("\n", screen), run.output);
}

TEST(Run, FinalScreenWithoutAScanStartsAtTheTop) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {}, 459);
  RunResult run = RunAtFixedTime(dir);
  ASSERT_EQ(0, run.exitCode);
  std::vector<std::string> screen = {
      "-------------------------------------------------------------------------------",
      "",
  };
  screen.insert(screen.end(), ClosingText.begin(), ClosingText.end());
  EXPECT_EQ(EachEndedBy("\n", screen), run.output);
}

}  // namespace
}  // namespace twin::testing
