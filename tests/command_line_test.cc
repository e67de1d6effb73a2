// The command line: the help and the version on standard output, anything else a usage error on
// standard error; none of them runs the scan, writes a file or touches the terminal.
#include <gtest/gtest.h>
#include <dirent.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/vterm_harness.h"
#include "texts/version.h"

namespace twin::testing {
namespace {

// What --version prints: the program's version constant.
std::string VersionLine() { return "twin " + VersionText() + "\n"; }

constexpr int UsageError = 64;  // EX_USAGE

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// A folder where a run would find a user base with a match, and so would write a log.
struct BbsFolder {
  TempDir dir;
  std::string base = MakeRecord({"Ann", "1234567"}) + MakeRecord({"Bob", "123-4567"});
  BbsFolder() { WriteFile(dir.File("user.bbs"), base); }
  void ExpectUntouched(const std::string& label) const {
    EXPECT_EQ(std::vector<std::string>{"user.bbs"}, FilesIn(dir.path)) << label;
    EXPECT_EQ(base, ReadFile(dir.File("user.bbs"))) << label;
  }
};

RunResult RunWith(const BbsFolder& bbs, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return RunProgram(bbs.dir.path, options);
}

std::string Help() {
  BbsFolder bbs;
  return RunWith(bbs, {"--help"}).output;
}

TEST(CommandLine, HelpSaysWhatTheProgramDoesAndWhereToReadMore) {
  const std::string help = Help();
  EXPECT_TRUE(help.starts_with("Usage: twin [OPTION]\n")) << help;
  for (const char* part : {"user.bbs", "twin10ms.log", "-h, --help", "-V, --version", "man twin"})
    EXPECT_NE(std::string::npos, help.find(part)) << part << "\n" << help;
  EXPECT_TRUE(help.ends_with("\n"));
  for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
}

// Each case: the exit code and both streams, and the folder as it was: no log, the base as is.
TEST(CommandLine, EveryArgumentCase) {
  const std::string help = Help();
  auto misuse = [&](const std::string& named) {
    return "twin: unexpected argument '" + named + "'\n" + help;
  };
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string output, errors;
  } cases[] = {
      {{"--help"}, 0, help, ""},
      {{"-h"}, 0, help, ""},
      {{"--version"}, 0, VersionLine(), ""},
      {{"-V"}, 0, VersionLine(), ""},
      {{"somefile"}, UsageError, "", misuse("somefile")},
      {{"user.bbs"}, UsageError, "", misuse("user.bbs")},
      {{"--verbose"}, UsageError, "", misuse("--verbose")},
      {{"--help=all"}, UsageError, "", misuse("--help=all")},
      {{"-hV"}, UsageError, "", misuse("-hV")},
      {{"-"}, UsageError, "", misuse("-")},
      {{"--"}, UsageError, "", misuse("--")},
      {{""}, UsageError, "", misuse("")},
      {{"--help", "extra"}, UsageError, "", misuse("extra")},
      {{"-V", "--help"}, UsageError, "", misuse("--help")},
      {{"x", "--help"}, UsageError, "", misuse("x")},
      // The argument is named with its control bytes as '?': none reaches the terminal.
      {{"a\x1b]0;owned\a\x1b[2J\x7f" "b"}, UsageError, "", misuse("a?]0;owned??[2J?b")},
      {{"\x01\x1f\x80"}, UsageError, "", misuse("??\x80")},  // the ends of the control range
      // Blanks and every other printable byte, and bytes above 0x7F, stand as they are.
      {{"my file \xd0\x9f ~"}, UsageError, "", misuse("my file \xd0\x9f ~")},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "'" + a + "' ";
    BbsFolder bbs;
    const RunResult r = RunWith(bbs, c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << label;
    EXPECT_EQ(c.output, r.output) << label;
    EXPECT_EQ(c.errors, r.errors) << label;
    bbs.ExpectUntouched(label);
  }
}

// Standard output that cannot take the help or the version is a failure, said on standard
// error; not a silent success.
TEST(CommandLine, UnwritableOutputIsAFailure) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* arg : {"--help", "--version"}) {
    BbsFolder bbs;
    RunOptions options;
    options.args = {arg};
    options.stdoutPath = "/dev/full";
    const RunResult r = RunProgram(bbs.dir.path, options);
    EXPECT_EQ(74, r.exitCode) << arg;  // EX_IOERR
    EXPECT_EQ("twin: cannot write to standard output: No space left on device\n", r.errors) << arg;
    bbs.ExpectUntouched(arg);
  }
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

/// The text as the terminal gets it: its output processing turns each line feed into CR LF.
std::string OnTerminal(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// On a terminal: the text and nothing else, so no escape sequence, and the terminal's modes as
// a program that does nothing leaves them.
TEST(CommandLine, TerminalIsLeftAlone) {
  const std::string help = Help();
  TermRun nothing;
  nothing.program = "/bin/true";
  const termios fresh = RunInTerminal(nothing).modes;
  const struct {
    const char* arg;
    int exitCode;
    std::string text;
  } cases[] = {
      {"--help", 0, help},
      {"-V", 0, VersionLine()},
      {"somefile", UsageError, "twin: unexpected argument 'somefile'\n" + help},
  };
  for (const auto& c : cases) {
    BbsFolder bbs;
    TermRun run;
    run.args = {c.arg};
    run.dir = bbs.dir.path;
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << c.arg;
    EXPECT_EQ(c.exitCode, r.exitCode) << c.arg;
    EXPECT_EQ(OnTerminal(c.text), r.output) << c.arg;
    EXPECT_TRUE(SameModes(fresh, r.modes)) << c.arg;
    bbs.ExpectUntouched(c.arg);
  }
}

// help2man makes a manual page from the two texts, with the options, the files and the exit
// status each in a section of its own.
TEST(CommandLine, Help2manReadsTheTexts) {
  if (std::system("help2man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no help2man";
  TempDir dir;
  const std::string page = dir.File("twin.1");
  const std::string command = std::string("help2man --no-info --no-discard-stderr -o '") + page +
                              "' '" + TWIN_BINARY + "' 2>'" + dir.File("errors") + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << ReadFile(dir.File("errors"));
  const std::string man = ReadFile(page);
  const std::vector<std::string> parts = {
      ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH FILES", ".SH \"EXIT STATUS\"",
      "\\fB\\-h\\fR, \\fB\\-\\-help\\fR", "\\fB\\-V\\fR, \\fB\\-\\-version\\fR", "user.bbs",
      "twin " + VersionText()};
  for (const std::string& part : parts)
    EXPECT_NE(std::string::npos, man.find(part)) << part << "\n" << man;
}

}  // namespace
}  // namespace twin::testing
