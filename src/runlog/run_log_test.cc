#include "runlog/run_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "harness/clock_at.h"
#include "harness/fixtures.h"
#include "texts/texts.h"
#include "texts/version.h"

namespace twin {
namespace {

using twin::testing::ReadFile;
using twin::testing::ScopedCwd;
using twin::testing::TempDir;
using twin::testing::WriteFile;

const std::string Separator =
    "-------------------------------------------------------------------------------\r\n";
const std::string Header = "\r\nTWIN Checker " + VersionText() +
                           " - duplicate phones.\r\n"
                           "Finds the BBS users with a shared phone\r\n"
                           "One phone, one user account\r\n" +
                           Separator;

using testing::ClockAt;

std::string Held(const std::string& text) { return text; }

// The match line of four fields of any bytes, on a line prepared for it alone.
void WriteMatchLine(RunLog& log, const ClockReading& clock, std::string_view outerName,
                    std::string_view innerKey, std::string_view innerName,
                    std::string_view outerKey) {
  MatchLine line;
  PrepareMatchLine(line, outerName, outerKey);
  std::string inner(innerKey.substr(0, MatchFieldSize));
  inner += MatchArrow;
  inner += innerName.substr(0, MatchFieldSize);
  twin::WriteMatchLine(log, line, clock, inner, false);
}

// The inner fields as a caller holds them for the line's clean path, "<key>)  -> <name>" in
// storage of MatchInnerRoom bytes.
struct Room {
  Room(const std::string& key, const std::string& name) {
    const std::string text = key + std::string(MatchArrow) + name;
    size = text.size();
    std::copy(text.begin(), text.end(), bytes);
  }
  char bytes[MatchInnerRoom] = {};
  std::size_t size;
  std::string_view View() const { return {bytes, size}; }
};

TEST(RunLog, FirstRunCreatesTheLogAndTheNextAppendsItsBlock) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  RunLog log;

  const ClockReading clock = ClockAt(5, 3, 14, 7, 9);
  OpenRunLog(log);
  WriteLogHeader(log);
  WriteEventLine(log, clock, '+', TextRunStart());
  WriteEventLine(log, clock, '@', TextUsersLabel() + " 2");
  WriteMatchLine(log, clock, Held("USER ONE                "), Held("123-4567"),
                 Held("USER TWO                "), Held("123-4567"));
  WriteMatchLine(log, clock, Held("ABCDEFGHIJKLMNOPQRSTUVW"), Held("555-123"),
                 Held("USER ONE                "), Held("555-123"));
  WriteEventLine(log, clock, '@', TextFoundLabel() + " 2");
  WriteEventLine(log, clock, '-', TextRunEnd());
  WriteLogFooter(log);
  CloseRunLog(log);
  const std::string first =
      Header +
      "+ 5 Mar 14:07:09 TWIN  Run started: checking user.bbs for duplicates.\r\n"
      "@ 5 Mar 14:07:09 TWIN  Users found: 2\r\n"
      "! 5 Mar 14:07:09 TWIN  Found: USER ONE                 (123-4567)  -> USER TWO"
      "                 (123-4567)\r\n"
      "! 5 Mar 14:07:09 TWIN  Found: ABCDEFGHIJKLMNOPQRSTUVW (555-123)  -> USER ONE"
      "                 (555-123)\r\n"
      "@ 5 Mar 14:07:09 TWIN  Scan finished, the number of matches is: 2\r\n"
      "- 5 Mar 14:07:09 TWIN  Run ended, all pairs of users were compared.\r\n" +
      Separator + "\r\n";
  EXPECT_EQ(first, ReadFile(RunLogName));

  const ClockReading later = ClockAt(15, 12, 23, 59, 0);
  OpenRunLog(log);
  WriteLogHeader(log);
  WriteEventLine(log, later, '+', TextRunStart());
  WriteEventLine(log, later, '@', TextUsersLabel() + " 300");
  WriteEventLine(log, later, '#', TextNoticeHead() + " " + TextNoticeMid() + " " + TextNoticeTail());
  WriteEventLine(log, later, '@', TextFoundLabel() + " 0");
  WriteEventLine(log, later, '-', TextRunEnd());
  WriteLogFooter(log);
  CloseRunLog(log);
  const std::string second =
      Header +
      "+ 15 Dec 23:59:00 TWIN  Run started: checking user.bbs for duplicates.\r\n"
      "@ 15 Dec 23:59:00 TWIN  Users found: 300\r\n"
      "# 15 Dec 23:59:00 TWIN  Big user base: TWIN checks only the first 250 user records of"
      " the BBS\r\n"
      "@ 15 Dec 23:59:00 TWIN  Scan finished, the number of matches is: 0\r\n"
      "- 15 Dec 23:59:00 TWIN  Run ended, all pairs of users were compared.\r\n" +
      Separator + "\r\n";
  EXPECT_EQ(first + second, ReadFile(RunLogName));
}

TEST(RunLog, ALineReachesTheFileWhenItEndsAndNotBefore) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  RunLog log;
  const ClockReading clock = ClockAt(5, 3, 14, 7, 9);
  OpenRunLog(log);
  WriteEventLine(log, clock, '+', "one");
  EXPECT_EQ("+ 5 Mar 14:07:09 TWIN  one\r\n", ReadFile(RunLogName));
  WriteLog(log, "+ 5 Mar 14:07:09 TWIN ");
  EXPECT_EQ("+ 5 Mar 14:07:09 TWIN  one\r\n", ReadFile(RunLogName));
  WriteLog(log, " two\r\n");
  EXPECT_EQ("+ 5 Mar 14:07:09 TWIN  one\r\n+ 5 Mar 14:07:09 TWIN  two\r\n", ReadFile(RunLogName));
  CloseRunLog(log);
}

TEST(RunLog, EndOfFileMarkInTheLastBytesIsCutBeforeAppending) {
  struct Case {
    const char* what;
    std::string before;
    std::string kept;
  } cases[] = {
      {"mark at the end", "old\r\n\x1A", "old\r\n"},
      {"first of two marks", "old\r\n\x1A" "ab\x1A" "cd", "old\r\n"},
      {"mark 128 bytes from the end", "\x1A" + std::string(127, 'x'), ""},
      {"mark 129 bytes from the end", "\x1A" + std::string(128, 'x'),
       "\x1A" + std::string(128, 'x')},
      {"no mark", "old\r\n", "old\r\n"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    WriteFile(RunLogName, c.before);
    RunLog log;
    OpenRunLog(log);
    WriteLog(log, "new\r\n");
    CloseRunLog(log);
    EXPECT_EQ(c.kept + "new\r\n", ReadFile(RunLogName)) << c.what;
  }
}

TEST(RunLog, ControlBytesOfNamesAndKeysAreWrittenAsQuestionMarks) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  RunLog log;
  const ClockReading clock = ClockAt(5, 3, 14, 7, 9);
  OpenRunLog(log);
  WriteMatchLine(log, clock, Held("EVIL\r\nNAME\x1B[2J\x7F"), Held(std::string("\t1\0" "2", 4)),
                 Held("\x80\xFF caf\xE9"), Held("\x01"));
  CloseRunLog(log);
  EXPECT_EQ("! 5 Mar 14:07:09 TWIN  Found: EVIL??NAME?[2J? (?1?2)  -> \x80\xFF caf\xE9 (?)\r\n",
            ReadFile(RunLogName));
}

// Which fields hold a byte written as "?", at every place of a field longer than a word; and a
// clean line is the line the fields as read give.
TEST(RunLog, ControlBytesAreFoundAnywhereAndCleanFieldsGoOutAsTheyAre) {
  for (unsigned byte : {0x00u, 0x09u, 0x0Du, 0x1Bu, 0x1Fu, 0x7Fu, 0x20u, 0x7Eu, 0x80u, 0xFFu}) {
    const bool control = byte < 0x20 || byte == 0x7F;
    for (std::size_t at = 0; at < 20; ++at) {
      std::string field(20, 'n');
      field[at] = static_cast<char>(byte);
      EXPECT_EQ(control, HasControlBytes(field)) << "byte " << byte << " at " << at;
    }
  }
  EXPECT_FALSE(HasControlBytes(""));

  // Fields of a few bytes and of the most a match line takes, each written as four fields, as
  // prepared after an unended statement, and as prepared twice, the second time as the line
  // whose head is made already.
  const ClockReading clock = ClockAt(5, 3, 14, 7, 9);
  const struct {
    std::string outerName, key, innerName;
  } cases[] = {
      {"\x80\xFF caf\xE9" + std::string(26, 'x'), "123-4567", "B"},
      {std::string(MatchFieldSize, 'o'), std::string(MatchFieldSize, '7'),
       std::string(MatchFieldSize, 'i')},
  };
  for (const auto& c : cases) {
    std::string lines[3];
    for (int way = 0; way < 3; ++way) {
      TempDir dir;
      ScopedCwd cwd(dir.path);
      RunLog log;
      OpenRunLog(log);
      WriteLog(log, way == 1 ? "unended " : "");
      if (way == 0) {
        WriteMatchLine(log, clock, Held(c.outerName), Held(c.key), Held(c.innerName), Held(c.key));
      } else {
        MatchLine line;
        PrepareMatchLine(line, c.outerName, c.key);
        for (int times = way == 2 ? 2 : 1; times > 0; --times)
          WriteMatchLine(log, line, clock, Room(c.key, c.innerName).View(), true);
      }
      CloseRunLog(log);
      lines[way] = ReadFile(RunLogName);
    }
    EXPECT_EQ("! 5 Mar 14:07:09 TWIN  Found: " + c.outerName + " (" + c.key + ")  -> " +
                  c.innerName + " (" + c.key + ")\r\n",
              lines[0]);
    EXPECT_EQ("unended " + lines[0], lines[1]);
    EXPECT_EQ(lines[0] + lines[0], lines[2]);
  }
}

// Readings that each differ from the one before in one field only, the last back at the first,
// with an event line and an unended statement in between: every line shows its own time.
TEST(RunLog, EachMatchLineCarriesTheTimeOfItsOwnReading) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  RunLog log;
  OpenRunLog(log);
  MatchLine line;
  PrepareMatchLine(line, "A", "1");
  const ClockReading readings[] = {ClockAt(5, 3, 14, 7, 9),  ClockAt(5, 3, 14, 7, 9),
                                   ClockAt(5, 3, 14, 7, 10), ClockAt(5, 3, 14, 8, 10),
                                   ClockAt(5, 3, 15, 8, 10), ClockAt(6, 3, 15, 8, 10),
                                   ClockAt(6, 4, 15, 8, 10), ClockAt(5, 3, 14, 7, 9)};
  std::string expected;
  for (const ClockReading& reading : readings) {
    const Room inner("1", "B");
    WriteMatchLine(log, line, reading, inner.View(), true);
    expected += "! " + Timestamp(reading) + " TWIN  Found: A (1)  -> B (1)\r\n";
    if (&reading == &readings[4]) {
      WriteEventLine(log, reading, '@', "between");
      expected += "@ " + Timestamp(reading) + " TWIN  between\r\n";
      WriteLog(log, "unended ");
      expected += "unended ";
    }
  }
  CloseRunLog(log);
  EXPECT_EQ(expected, ReadFile(RunLogName));
}

// The child of a death test shares the test's folder only when it is forked from the test.
void UseForkedDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }

void OpenAndWriteHeader() {
  RunLog log;
  OpenRunLog(log);
  WriteLogHeader(log);
  CloseRunLog(log);
}

using LimitResource = decltype(RLIMIT_NOFILE);
LimitResource loweredResource;
struct rlimit loweredFrom;

// For a death test's child: the same under a lowered soft limit, which is raised again as the
// child exits so that the exit's own work (a sanitizer's, say) is not refused.
void OpenAndWriteHeaderWithin(LimitResource resource, rlim_t value) {
  ::signal(SIGXFSZ, SIG_IGN);  // a file size limit shows as a short write, not a signal
  loweredResource = resource;
  ::getrlimit(resource, &loweredFrom);
  std::atexit([] { ::setrlimit(loweredResource, &loweredFrom); });
  struct rlimit limit = {value, loweredFrom.rlim_max};
  ::setrlimit(resource, &limit);
  OpenAndWriteHeader();
}

TEST(RunLogDeathTest, FullDiskEndsTheRunWithCode101) {
  UseForkedDeathTests();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  std::filesystem::create_symlink("/dev/full", RunLogName);
  EXPECT_EXIT(OpenAndWriteHeader(), ::testing::ExitedWithCode(101), "");
}

TEST(RunLogDeathTest, ShortWriteIsCutBackToTheLastWholeLine) {
  UseForkedDeathTests();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  WriteFile(RunLogName, "old line\r\n");
  // The file may grow to 30 bytes: the empty line fits, the next line only in part.
  EXPECT_EXIT(OpenAndWriteHeaderWithin(RLIMIT_FSIZE, 30), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ("old line\r\n\r\n", ReadFile(RunLogName));
}

TEST(RunLogDeathTest, LogThatCannotBeOpenedEndsTheRunWithItsCode) {
  UseForkedDeathTests();
  {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    std::filesystem::create_directory(RunLogName);
    EXPECT_EXIT(OpenAndWriteHeader(), ::testing::ExitedWithCode(5), "") << "directory";
  }
  {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    EXPECT_EXIT(OpenAndWriteHeaderWithin(RLIMIT_NOFILE, 0), ::testing::ExitedWithCode(4), "")
        << "no free handle";
    EXPECT_FALSE(std::filesystem::exists(RunLogName));
  }
}

TEST(RunLogDeathTest, ReadOnlyLogIsAccessDeniedAndLeftAlone) {
  UseForkedDeathTests();
  // Root may write any file: the child becomes an unprivileged user to meet the refusal.
  const testing::Unprivileged user = testing::AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  TempDir dir(user.tempBase);
  ScopedCwd cwd(dir.path);
  WriteFile(RunLogName, "old\r\n\x1A");
  ::chmod(RunLogName, 0444);
  EXPECT_EXIT(
      {
        if (!testing::BecomeUser(user.uid)) ::_exit(1);
        OpenAndWriteHeader();
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ("old\r\n\x1A", ReadFile(RunLogName));
}

}  // namespace
}  // namespace twin
