// Ends that must not wait on what the program writes to: a terminal whose output is stopped, a
// full pipe; where a break lands between a report's log line and the next report; the screen
// while a log write waits; the last line on a terminal smaller than the screen; and a time-zone
// load that fails hard before the terminal or the log is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"
#include "texts/texts.h"

namespace twin::testing {
namespace {

constexpr const char* LogName = "twin10ms.log";

// What an end leaves as found on a terminal that took none of the restore: its modes.
void ExpectModesAsFound(const struct termios& modes, const std::string& label) {
  EXPECT_TRUE(modes.c_lflag & ECHO) << label;
  EXPECT_TRUE(modes.c_lflag & ECHOCTL) << label;
  EXPECT_FALSE(modes.c_lflag & NOFLSH) << label;
  EXPECT_TRUE(modes.c_oflag & OPOST) << label;
}

// A run of the program on a terminal in `dir`, with these actions.
TermRun RunIn(const TempDir& dir, std::vector<TermAction> actions) {
  TermRun run = ProgramRun(dir.path);
  run.actions = std::move(actions);
  return run;
}

// The environment that raises `sig` right after the `nth` call named `call` (see
// harness/raise_after_call.c).
std::vector<std::string> RaiseAfter(const std::string& call, int nth, int sig) {
  return {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
          "TWIN_TEST_RAISE=" + call + " " + std::to_string(nth) + " " + std::to_string(sig),
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Output stopped with Ctrl-S, or a terminal nobody reads any more (its queue fills while the
// program draws every report, as it does with a log that is a FIFO). A typed Ctrl-C also starts
// output that Ctrl-S stopped, as the terminal's flow control does. On a terminal nobody reads the
// scan never waits: the run has written its whole log by the time it waits, bounded, for its
// final screen, and a break then ends it as a break (255), as on a pipe.
TEST(WaitingEnds, AnEndingSignalOrABreakEndsARunWhoseTerminalTakesNothing) {
  struct Case {
    const char* name;
    bool unread;        // nobody reads the terminal, else Ctrl-S
    std::string typed;  // typed once the program waits in a screen write,
    int signal;         // or sent
    int exitCode, endSignal;
  } cases[] = {
      {"Ctrl-S, SIGTERM", false, "", SIGTERM, -1, SIGTERM},
      {"Ctrl-S, Ctrl-C", false, "\x03", 0, 255, 0},
      {"unread, SIGTERM", true, "", SIGTERM, -1, SIGTERM},
      {"unread, Ctrl-C", true, "\x03", 0, 255, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
    HeldLog log(dir.File(LogName));
    ASSERT_TRUE(log.Ready()) << c.name;
    if (c.unread) log.Release();
    TermAction stopOutput;
    stopOutput.afterText = "! - USER";
    stopOutput.input = c.unread ? "" : "\x13";
    stopOutput.stopReading = c.unread;
    if (!c.unread) stopOutput.call = [&] { log.Release(); };
    TermAction end;  // once the program waits in a screen write
    end.afterBlocked = true;
    if (c.unread) end.when = [&] { return log.Drained(); };
    end.input = c.typed;
    end.signal = c.signal;
    const TermResult r = RunInTerminal(RunIn(dir, {stopOutput, end}));
    ASSERT_FALSE(r.timedOut) << c.name << ": never ended";
    EXPECT_EQ(c.exitCode, r.exitCode) << c.name;
    EXPECT_EQ(c.endSignal, r.signal) << c.name;
    ExpectModesAsFound(r.modes, c.name);
  }
}

// A final screen that waits in its write to a full pipe, whose reader takes nothing and ignores
// the break (the test itself), still ends at a break: 255, the log already complete.
TEST(WaitingEnds, ABreakEndsAPlainFinalScreenWaitingOnAFullPipe) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  const std::string fifo = dir.File("screen");
  const FullPipe pipe = MakeFullPipe(fifo);
  ASSERT_GE(pipe.reader, 0);
  const int reader = pipe.reader, filler = pipe.filler;
  bool ended = false;
  RunOptions options;
  options.stdoutPath = fifo;
  options.whileRunning = [&](int pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waitFor = [&](auto done) {
      while (!done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return done();
    };
    const std::string footer = TextSeparator() + "\r\n\r\n";
    if (!waitFor([&] { return ReadFile(dir.File(LogName)).ends_with(footer) && ProcessSleeps(pid); }))
      return;
    ::kill(pid, SIGINT);
    ended = waitFor([&] { return ProcessState(pid) == 'Z'; });
    if (!ended) ::kill(pid, SIGKILL);
  };
  const RunResult run = RunProgram(dir.path, options);
  ::close(filler);
  ::close(reader);
  EXPECT_TRUE(ended) << "the break did not end it";
  EXPECT_EQ(255, run.exitCode) << "signal " << run.signal;
  EXPECT_TRUE(ReadFile(dir.File(LogName)).ends_with(TextSeparator() + "\r\n\r\n"));
}

// A break that comes right after a match line is written lands at the end of the next screen
// statement, the next report's "!": that row reads "!^C", and the log ends with the line.
TEST(WaitingEnds, ABreakAfterAMatchLineLandsAfterTheNextReportsFirstItem) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  for (int n = 1; n <= 20; ++n) {
    const std::string label = "after match line " + std::to_string(n);
    std::filesystem::remove(dir.File(LogName));
    RunOptions options;
    options.env = RaiseAfter("write:!", n, SIGINT);
    const RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(255, run.exitCode) << label;
    EXPECT_NE(std::string::npos, run.output.find("\n!^C\n")) << label << "\n" << run.output;
    const std::string log = ReadFile(dir.File(LogName));
    const std::vector<std::string> lines = LogLines(log);
    int matches = 0;
    for (const std::string& line : lines) matches += line.starts_with("! ");
    EXPECT_EQ(n, matches) << label;
    ASSERT_FALSE(lines.empty()) << label;
    EXPECT_TRUE(lines.back().starts_with("! ")) << label << ": " << lines.back();
    EXPECT_TRUE(log.ends_with("\r\n")) << label;
  }
}

// While the program waits to write a match line to a log nobody reads, the terminal shows that
// match's report, the last row written. The log has room for a few lines only, so that what the
// program sent the terminal before is in the test's reach at once.
TEST(WaitingEnds, TheTerminalHoldsTheLastReportWhileALogWriteWaits) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog log(dir.File(LogName), 3000);
  ASSERT_TRUE(log.Ready());
  int queued = -1;
  TermAction look;
  look.afterBlocked = true;
  look.when = [&] { return log.Waiting(); };
  look.snapshot = true;
  look.call = [&] {
    queued = log.Queued();
    log.Release();
  };
  const TermResult r = RunInTerminal(RunIn(dir, {look}));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode);
  ASSERT_EQ(1u, r.snapshots.size());
  // The line that waited: the first one past what the FIFO held then.
  ASSERT_GT(log.Bytes().size(), static_cast<std::size_t>(queued));
  const std::string waiting = log.Bytes().substr(static_cast<std::size_t>(queued), log.Bytes().find("\r\n", queued) - queued);
  const std::size_t arrow = waiting.find("-> ");
  ASSERT_NE(std::string::npos, arrow) << waiting;
  const std::string inner = waiting.substr(arrow, waiting.find(" (", arrow) - arrow);
  const TermSnapshot& s = r.snapshots[0];
  std::string last;  // the lowest report row
  for (int row = 1; row <= s.rows; ++row)
    if (s.Row(row).starts_with("! - ")) last = s.Row(row);
  EXPECT_NE(std::string::npos, last.find(inner + " "))
      << "waiting to log \"" << waiting << "\"; the terminal shows\n" << s.Text();
  EXPECT_FALSE(s.cursorVisible);
}

// A terminal shrunk below the screen during the run, then a cut base: the message of the end
// is on the terminal, below the rows it showed.
TEST(WaitingEnds, ATerminalSmallerThanTheScreenShowsTheLastLine) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog log(dir.File(LogName));  // holds the run once the scan area is full
  ASSERT_TRUE(log.Ready());
  TermAction shrink;
  shrink.afterBlocked = true;
  shrink.when = [&] { return log.Waiting(); };
  shrink.resizeColumns = 80;
  shrink.resizeRows = 12;
  shrink.call = [&] {
    std::filesystem::resize_file(dir.File("user.bbs"), 0);
    log.Release();
  };
  const TermResult r = RunInTerminal(RunIn(dir, {shrink}));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(100, r.exitCode);
  EXPECT_NE(std::string::npos, r.screen.Text().find("TWIN Error: 100: Disk read error.\n"))
      << r.screen.Text();
  EXPECT_EQ(1, r.screen.cursorColumn);
  ExpectTerminalRestored(r, "after the end");
}

// The time zone's load ends the program (an abort raised right after it, as a load that fails
// hard, a stack too small for it for one): the terminal is still as found.
TEST(WaitingEnds, ATimeZoneLoadThatFailsLeavesTheTerminalAsFound) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  TermRun run = RunIn(dir, {});
  run.env = RaiseAfter("tzset", 1, SIGABRT);
  const TermResult r = RunInTerminal(run);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(SIGABRT, r.signal);
  EXPECT_EQ("", r.output);
  ExpectTerminalRestored(r, "after the fault");
}

// Where no terminal is taken, the time zone is loaded by the first conversion of a time, the
// run-start line's, once the user base is found and before the log is touched: a load that fails
// hard there leaves no log, and a run without a user base never loads the zone.
TEST(WaitingEnds, WithoutATerminalTheTimeZoneLoadsOnlyOnceTheBaseIsFoundAndBeforeTheLog) {
  RunOptions options;
  options.env = RaiseAfter("tzset", 1, SIGABRT);
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(SIGABRT, run.signal);
  EXPECT_FALSE(std::filesystem::exists(dir.File(LogName)));

  TempDir empty;
  const RunResult none = RunProgram(empty.path, options);
  EXPECT_EQ(2, none.exitCode) << "signal " << none.signal;
  EXPECT_NE(std::string::npos, none.output.find("TWIN Error: 2: File not found.")) << none.output;
}

}  // namespace
}  // namespace twin::testing
