// A whole run of the program on arbitrary "user.bbs" bytes of any length. The run ends the
// process (FatalExit calls exit), so each input runs in a forked child, in a scratch folder with
// stdout on a file: plain mode. The child takes the exit code through on_exit and leaves at once,
// before the fuzzer's own exit hook, which would report any exit as a crash. The parent checks
// what every run must keep: exit code 0, "user.bbs" unchanged, a log of whole CR LF lines with
// one match line for each report, and a final screen of printable UTF-8 without any escape.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/run.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"
#include "runlog/run_log.h"
#include "testkit/files.h"
#include "testkit/text_lines.h"
#include "testkit/utf8.h"
#include "texts/texts.h"
#include "userbase/phone_key.h"
#include "userbase/user_base.h"

namespace {

using twin::testing::ReadFile;
using twin::testing::WriteFile;

constexpr std::size_t ScanLimit = 250;

void Require(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
    std::abort();
  }
}

struct Scratch {
  std::string dir, run, screen;
  Scratch() {
    char pattern[] = "/tmp/twin-fuzz-XXXXXX";
    Require(::mkdtemp(pattern) != nullptr, "mkdtemp");
    dir = pattern;
    run = dir + "/run";
    screen = dir + "/screen";
    std::filesystem::create_directory(run);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void LeaveWithCode(int status, void*) { ::_exit(status); }

[[noreturn]] void RunChild(const Scratch& s) {
  int screen = ::open(s.screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int none = ::open("/dev/null", O_RDONLY);
  if (screen < 0 || none < 0 || ::chdir(s.run.c_str()) != 0) ::_exit(120);
  ::dup2(none, 0);
  ::dup2(screen, 1);
  ::dup2(screen, 2);
  ::unsetenv("TERM");
  ::unsetenv("NO_COLOR");
  ::on_exit(LeaveWithCode, nullptr);
  twin::StartConsole();
  twin::SetWaitingSteps({twin::SyncConsole, twin::ActOnPendingBreak});
  twin::InstallFatalErrorHandler();
  twin::RunTwin();
}

// The reports a run must make: every ordered pair of different scanned records with equal keys.
std::size_t ExpectedReports(std::string_view base) {
  std::map<std::string, std::size_t> users;
  const std::size_t count = std::min(base.size() / twin::RecordSize, ScanLimit);
  for (std::size_t n = 0; n < count; ++n) {
    const auto* record = reinterpret_cast<const unsigned char*>(base.data()) + n * twin::RecordSize;
    twin::FieldString key;
    twin::NormalizePhone(std::span<const unsigned char, twin::PhoneSize>(record + twin::PhoneOffset,
                                                                         twin::PhoneSize),
                         key);
    ++users[std::string(key.View())];
  }
  std::size_t reports = 0;
  for (const auto& [key, k] : users) reports += k * (k - 1);
  return reports;
}

// Printable UTF-8 and line feeds only: no escape, no other control, no C1 character.
bool PlainText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      ++i;
      continue;
    }
    const twin::testing::Utf8Sequence u = twin::testing::ReadUtf8(text.substr(i));
    if (!twin::testing::PrintableUtf8(u)) return false;
    i += u.length;
  }
  return true;
}

void CheckLog(const std::string& log, std::size_t expectedReports) {
  std::size_t matches = 0;
  std::string foundLine;
  const std::string foundLabel = " TWIN  " + twin::TextFoundLabel() + " ";
  const std::size_t torn = twin::testing::TornLineAt(log);
  Require(torn == std::string::npos, "whole CR LF lines only",
          log.substr(std::min(torn, log.size())));
  for (const std::string_view line : twin::testing::LogLines(log)) {
    if (line.starts_with("! ")) ++matches;
    if (line.starts_with("@ ") && line.find(foundLabel) != std::string_view::npos) foundLine = line;
  }
  Require(log.starts_with("\r\n") && log.ends_with(twin::TextSeparator() + "\r\n\r\n"),
          "one whole block", log);
  Require(matches == expectedReports, "one match line per report", std::to_string(matches));
  Require(foundLine.ends_with(" " + std::to_string(expectedReports)), "the found count", foundLine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string_view base(reinterpret_cast<const char*>(data), size);
  const std::string basePath = scratch.run + "/user.bbs";
  const std::string logPath = scratch.run + "/" + twin::RunLogName;
  WriteFile(basePath, base);
  ::unlink(logPath.c_str());

  const pid_t pid = ::fork();
  Require(pid >= 0, "fork");
  if (pid == 0) RunChild(scratch);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) Require(errno == EINTR, "waitpid");

  const std::string screen = ReadFile(scratch.screen);
  Require(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the run ends with exit code 0", screen);
  Require(ReadFile(basePath) == base, "user.bbs is unchanged");
  Require(PlainText(screen), "the final screen is plain UTF-8 text", screen);
  CheckLog(ReadFile(logPath), ExpectedReports(base));
  return 0;
}
