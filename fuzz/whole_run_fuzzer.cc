// A whole run of the program on arbitrary "user.bbs" bytes of any length, in this process: the
// fuzz build's process end jumps back here instead of ending the process, and the run's state is
// reset before each input. The run's files are the fuzz build's memory files (memory_files.h)
// and its stdout a memory file: plain mode. Each input is checked for what every
// run must keep: exit code 0, "user.bbs" unchanged, a log of whole CR LF lines with one match
// line for each report, and a final screen of printable UTF-8 without any escape that ends on
// the closing block and shows the count of users.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "driver/run.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"
#include "memory_files.h"
#include "runlog/run_log.h"
#include "testkit/text_lines.h"
#include "testkit/utf8.h"
#include "texts/texts.h"
#include "userbase/phone_key.h"
#include "userbase/user_base.h"

namespace {

constexpr std::size_t ScanLimit = 250;

[[noreturn]] void Broken(const char* what, std::string_view detail = "") {
  std::fprintf(stderr, "broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void Require(bool holds, const char* what, std::string_view detail = "") {
  if (!holds) Broken(what, detail);
}

// What the checks look for, made once: the texts are restored at every call.
struct Expected {
  std::string foundLabel;  ///< in the log's line of the count found
  std::string blockEnd;    ///< the log block's last lines
  std::string closing;     ///< the closing block's last line on the screen
  std::string usersLabel;  ///< the screen's count of users, before the number
};

Expected expected;

// " N" for the count N, in `room`.
std::string_view CountText(std::size_t count, char (&room)[24]) {
  room[0] = ' ';
  const auto end = std::to_chars(room + 1, room + sizeof room, count).ptr;
  return std::string_view(room, static_cast<std::size_t>(end - room));
}

// The memory file that stands as the run's stdout for the whole fuzzing (the fuzzer itself writes
// to stderr only), and the fuzzer's own actions of the signals a run changes, as it set them
// after LLVMFuzzerInitialize.
struct Process {
  int screen = -1;
  bool actionsSaved = false;
  struct sigaction ownBreak, ownFileSize;
};

Process process;

jmp_buf runEnd;
int runStatus = -1;

void EndRun(int status) {
  runStatus = status;
  ::longjmp(runEnd, 1);
}

// One whole run as main() starts it, with stdout on the screen file from its start; the signal
// actions the run changes are put back after it.
int RunInProcess() {
  if (!process.actionsSaved) {
    ::sigaction(SIGINT, nullptr, &process.ownBreak);
    ::sigaction(SIGXFSZ, nullptr, &process.ownFileSize);
    process.actionsSaved = true;
  }
  Require(::lseek(process.screen, 0, SEEK_SET) == 0, "screen file");
  twin::memory_files::CloseEveryHandle();
  twin::ResetRun();
  twin::SetProcessEnd(EndRun);
  runStatus = -1;
  if (setjmp(runEnd) == 0) {
    twin::StartConsole();
    twin::SetWaitingSteps({twin::SyncConsole, twin::ActOnPendingBreak});
    twin::InstallFatalErrorHandler();
    twin::RunTwin();
  }
  twin::SetProcessEnd(nullptr);
  std::set_new_handler(nullptr);
  ::sigaction(SIGINT, &process.ownBreak, nullptr);
  ::sigaction(SIGXFSZ, &process.ownFileSize, nullptr);
  return runStatus;
}

// Appends the bytes of `fd` from `at` to `end` to `into`.
void ReadFrom(int fd, off_t at, std::string& into, off_t end) {
  char buffer[16384];
  while (at < end) {
    const std::size_t want = std::min(sizeof buffer, static_cast<std::size_t>(end - at));
    const ssize_t n = ::pread(fd, buffer, want, at);
    Require(n > 0, "pread");
    into.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// The reports a run must make: every ordered pair of different scanned records with equal keys.
std::size_t ExpectedReports(std::string_view base) {
  static std::vector<std::string> keys;  // each within the short-string room: no allocation
  keys.clear();
  const std::size_t count = std::min(base.size() / twin::RecordSize, ScanLimit);
  for (std::size_t n = 0; n < count; ++n) {
    const auto* record = reinterpret_cast<const unsigned char*>(base.data()) + n * twin::RecordSize;
    twin::FieldString key;
    twin::NormalizePhone(std::span<const unsigned char, twin::PhoneSize>(record + twin::PhoneOffset,
                                                                         twin::PhoneSize),
                         key);
    keys.emplace_back(key.View());
  }
  std::sort(keys.begin(), keys.end());
  std::size_t reports = 0;
  for (std::size_t at = 0; at < keys.size();) {
    std::size_t k = 1;
    while (at + k < keys.size() && keys[at + k] == keys[at]) ++k;
    reports += k * (k - 1);
    at += k;
  }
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

void CheckLog(std::string_view log, std::size_t expectedReports) {
  const std::size_t torn = twin::testing::TornLineAt(log);
  if (torn != std::string_view::npos) Broken("whole CR LF lines only", log.substr(torn));
  // Every line is whole: each ends at its CR LF.
  std::size_t matches = 0;
  std::string_view foundLine;
  for (std::size_t at = 0, end; at < log.size(); at = end + 2) {
    end = log.find("\r\n", at);
    const std::string_view line = log.substr(at, end - at);
    if (line.starts_with("! ")) ++matches;
    if (line.starts_with("@ ") && line.find(expected.foundLabel) != std::string_view::npos)
      foundLine = line;
  }
  Require(log.starts_with("\r\n") && log.ends_with(expected.blockEnd), "one whole block", log);
  char room[24];
  Require(matches == expectedReports, "one match line per report", CountText(matches, room));
  Require(foundLine.ends_with(CountText(expectedReports, room)), "the found count", foundLine);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("TERM");
  ::unsetenv("NO_COLOR");
  process.screen = ::memfd_create("twin-screen", MFD_CLOEXEC);
  Require(process.screen >= 0 && ::dup2(process.screen, STDOUT_FILENO) == STDOUT_FILENO,
          "the screen file");
  expected.foundLabel = " TWIN  " + twin::TextFoundLabel() + " ";
  expected.blockEnd = twin::TextSeparator() + "\r\n\r\n";
  expected.closing = twin::TextClosing5() + "\n";
  expected.usersLabel = twin::TextUsersLabel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view base(reinterpret_cast<const char*>(data), size);
  static std::string screen;
  twin::memory_files::PutFile(twin::UserBaseName, base);
  twin::memory_files::RemoveFile(twin::RunLogName);

  const int status = RunInProcess();
  // Every run writes the screen file over from its start: its text ends where this run left
  // the offset.
  screen.clear();
  ReadFrom(process.screen, 0, screen, ::lseek(process.screen, 0, SEEK_CUR));
  if (status != 0) Broken("the run ends with exit code 0", std::to_string(status) + "\n" + screen);
  const std::string* baseAfter = twin::memory_files::FindFile(twin::UserBaseName);
  Require(baseAfter != nullptr && *baseAfter == base, "user.bbs is unchanged");
  Require(PlainText(screen), "the final screen is plain UTF-8 text", screen);
  // Every run ends on the closing block; a run with records keeps their count on the screen.
  const std::size_t users = base.size() / twin::RecordSize;
  Require(screen.find(expected.closing) != std::string::npos, "the closing block", screen);
  if (users > 0) {
    static std::string line;  // its room kept from run to run
    char room[24];
    line.assign(expected.usersLabel).append(CountText(users, room)).append("\n");
    Require(screen.find(line) != std::string::npos, "the count of users", screen);
  }
  const std::string* log = twin::memory_files::FindFile(twin::RunLogName);
  Require(log != nullptr, "the run log");
  CheckLog(*log, ExpectedReports(base));
  return 0;
}
