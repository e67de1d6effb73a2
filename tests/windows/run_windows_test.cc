// Whole runs of twin.exe in plain mode (its output on a pipe): the final screen, the run log but
// its times, and the exit codes of the faults that can be made here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/log_block.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

// The log with every time of day and date in it as "D Mon hh:mm:ss".
std::string WithoutTimes(const std::string& log) {
  static const std::regex time("^([-+@#!]) [0-9]{1,2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ",
                               std::regex::multiline);
  return std::regex_replace(log, time, "$1 D Mon hh:mm:ss ");
}

std::string Block(int users, const std::vector<std::string>& found) {
  return LogBlock("D Mon hh:mm:ss", users, found);
}

TEST(WindowsRun, LogAndFinalScreenOfAScan) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  const RunResult run = RunProgram(dir.path);
  ASSERT_EQ(0, run.exitCode) << run.output << run.errors;
  EXPECT_EQ(Block(3, {"A                        (123-4567)  -> B                        (123-4567)",
                      "B                        (123-4567)  -> A                        (123-4567)"}),
            WithoutTimes(ReadFile(dir.File("twin10ms.log"))));
  // Written in binary: each row ends in a line feed alone, as on every platform.
  std::vector<std::string> screen = {
      "                                                                             \\",
      TitleRow,
      "Duplicate phone finder for BBS users.",
      "",
      "Reports the user accounts that share one phone.",
      "Users found: 3",
      LogSeparator,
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
  EXPECT_EQ("", run.errors);
}

TEST(WindowsRun, AppendsAndCutsAnEndOfFileMark) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1"}});
  const std::string old = "old text\r\n" + std::string(100, 'x') + "\x1A junk";
  WriteFile(dir.File("twin10ms.log"), old);
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  EXPECT_EQ(old.substr(0, old.find('\x1A')) + Block(1, {}) + Block(1, {}),
            WithoutTimes(ReadFile(dir.File("twin10ms.log"))));
}

// Whether the read-only file of the case can be written all the same: wine run by root takes the
// attribute for the file's mode bits, which do not bind root.
bool WritableAnyway(const TempDir& dir) {
  for (const char* name : {"user.bbs", "twin10ms.log"}) {
    const std::string path = dir.File(name);
    if ((::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) == 0) continue;
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }
  return false;
}

// The faults of the message table that Windows (and wine) can be made to show: the code, its
// line on the screen, and a log that the run did not touch.
TEST(WindowsRun, FaultsEndWithTheirCodes) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    int code;
  } cases[] = {
      {"no user.bbs", [](const TempDir&) {}, 2},
      {"a folder named user.bbs",
       [](const TempDir& d) { std::filesystem::create_directory(d.File("user.bbs")); }, 5},
      {"a read-only user.bbs",
       [](const TempDir& d) {
         WriteUserBase(d.File("user.bbs"), {{"A", "1"}});
         ::SetFileAttributesA(d.File("user.bbs").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       5},
      {"a folder named twin10ms.log",
       [](const TempDir& d) {
         WriteUserBase(d.File("user.bbs"), {{"A", "1"}});
         std::filesystem::create_directory(d.File("twin10ms.log"));
       },
       5},
      {"a read-only log",
       [](const TempDir& d) {
         WriteUserBase(d.File("user.bbs"), {{"A", "1"}});
         WriteFile(d.File("twin10ms.log"), "old\r\n");
         ::SetFileAttributesA(d.File("twin10ms.log").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       5},
      {"the log a hard link of the base",
       [](const TempDir& d) {
         WriteUserBase(d.File("user.bbs"), {{"A", "1"}});
         ASSERT_TRUE(::CreateHardLinkA(d.File("twin10ms.log").c_str(), d.File("user.bbs").c_str(), nullptr));
       },
       5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir);
    if (std::string(c.what).starts_with("a read-only") && WritableAnyway(dir)) {
      std::cout << "not tried here: " << c.what << " (the system lets it be written)\n";
      continue;
    }
    const std::string before = ReadFile(dir.File("twin10ms.log"));
    const RunResult run = RunProgram(dir.path);
    EXPECT_EQ(c.code, run.exitCode) << c.what << "\n" << run.output;
    const std::string message = "TWIN Error: " + std::to_string(c.code) + ": ";
    EXPECT_NE(std::string::npos, run.output.find(message)) << c.what << "\n" << run.output;
    if (c.code == 5 && !before.empty()) {
      EXPECT_EQ(before, ReadFile(dir.File("twin10ms.log"))) << c.what;
    }
  }
}

// A second run while another holds the log ends at once with 5 and writes nothing; a reader of
// the log is not kept out by the lock.
TEST(WindowsRun, ALogInUseByAnotherRunIsRefused) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1"}});
  ASSERT_EQ(0, RunProgram(dir.path).exitCode);
  const std::string before = ReadFile(dir.File("twin10ms.log"));
  // Held as a run holds it.
  const HANDLE held = ::CreateFileA(dir.File("twin10ms.log").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  OVERLAPPED beyond = {};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  ASSERT_TRUE(::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond));
  const RunResult run = RunProgram(dir.path);
  EXPECT_EQ(5, run.exitCode) << run.output;
  EXPECT_EQ(before, ReadFile(dir.File("twin10ms.log")));
  ::CloseHandle(held);
  EXPECT_EQ(0, RunProgram(dir.path).exitCode);
}

TEST(WindowsRun, ArgumentsAreAnsweredBeforeAnyFile) {
  TempDir dir;
  RunOptions version;
  version.args = {"--version"};
  const RunResult shown = RunProgram(dir.path, version);
  EXPECT_EQ(0, shown.exitCode);
  EXPECT_EQ(0u, shown.output.find("twin " + VersionText())) << shown.output;
  RunOptions other;
  other.args = {"somefile"};
  const RunResult refused = RunProgram(dir.path, other);
  EXPECT_EQ(64, refused.exitCode);
  EXPECT_NE(std::string::npos, refused.errors.find("twin: unexpected argument 'somefile'")) << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log")));
}

// A copy of the program with a byte of its code changed fails its self-check.
TEST(WindowsRun, ADamagedProgramEndsWith217) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1"}});
  std::string image = ReadFile(std::string(TWIN_BINARY));
  ASSERT_GT(image.size(), 0x2000u);
  image[0x1800] = static_cast<char>(image[0x1800] ^ 0x01);  // inside .text, which starts at 0x400
  WriteFile(dir.File("damaged.exe"), image);
  RunOptions options;
  options.program = dir.File("damaged.exe");
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(217, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("TWIN Error: 217: Program file is damaged.")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("twin10ms.log")));
}

}  // namespace
}  // namespace twin::testing
