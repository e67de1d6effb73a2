// Signals that end the program: each one whose default action ends a process, sent in the middle
// of a run on a terminal, leaves the terminal as it was found and then ends the program by that
// same signal; one ignored when the program starts stays ignored. A log at the file-size limit is
// a write error like a full disk, and a reader that goes away early ends a plain run by SIGPIPE
// with the log complete.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/terminal_restored.h"
#include "testkit/text_lines.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

constexpr const char* LogName = "twin10ms.log";

bool LogComplete(const std::string& log) {
  return log.ends_with(
             "-------------------------------------------------------------------------------\r\n"
             "\r\n") &&
         log.find(" TWIN  Scan finished, the number of matches is: ") != std::string::npos;
}

// A run on a terminal with `signal` sent once the scan shows its first report.
TermResult SignalledRun(const TempDir& dir, int signal, const std::string& program = TWIN_BINARY,
                        const std::vector<std::string>& args = {}) {
  TermAction send;
  send.afterText = "! - USER";
  send.signal = signal;
  TermRun run;
  run.program = program;
  run.args = args;
  run.dir = dir.path;
  run.actions = {send};
  return RunInTerminal(run);
}

TEST(EndingSignals, EachRestoresTheTerminalAndEndsTheProgramByItself) {
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  for (int sig : signals) {
    const std::string label = std::string(strsignal(sig)) + " (" + std::to_string(sig) + ")";
    std::filesystem::remove(dir.File(LogName));
    // The log's reader holds the run in its scan, so that the signal cannot come after its end.
    HeldLog held(dir.File(LogName));
    ASSERT_TRUE(held.Ready()) << label;
    TermAction send;
    send.afterText = "! - USER";
    send.when = [&held] { return held.Full(); };
    send.signal = sig;
    TermRun run = ProgramRun(dir.path);
    run.actions = {send};
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << label;
    EXPECT_EQ(sig, r.signal) << label << " exit code " << r.exitCode;
    ExpectTerminalRestored(r, label);
    EXPECT_EQ(std::string::npos, TornLineAt(held.Bytes())) << label;
  }
}

TEST(EndingSignals, OneIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  const std::string program = std::string("trap '' USR1 PIPE; exec ") + TWIN_BINARY;
  for (int sig : {SIGUSR1, SIGPIPE}) {
    std::filesystem::remove(dir.File(LogName));
    const TermResult r = SignalledRun(dir, sig, "/bin/sh", {"-c", program});
    ASSERT_FALSE(r.timedOut) << strsignal(sig);
    EXPECT_EQ(0, r.exitCode) << strsignal(sig) << " ended it";
    EXPECT_TRUE(LogComplete(ReadFile(dir.File(LogName)))) << strsignal(sig);
    ExpectTerminalRestored(r, strsignal(sig));
  }
}

// The log already holds lines up to the size limit, or up to a few bytes short of it, so that the
// first line that does not fit is partly written by the system and must be cut off again.
TEST(EndingSignals, LogAtTheFileSizeLimitIsADiskWriteError) {
  std::string old;
  for (int i = 0; i < 40; ++i) old += "an earlier run's line " + std::to_string(i) + "\r\n";
  for (long room : {0L, 2L, 7L}) {
    const std::string label = std::to_string(room) + " bytes below the limit";
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    WriteFile(dir.File(LogName), old);
    RunOptions options;
    options.fileSizeLimit = static_cast<long>(old.size()) + room;
    const RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(0, run.signal) << label << ": ended by " << strsignal(run.signal);
    EXPECT_EQ(101, run.exitCode) << label << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find("\nTWIN Error: 101: Disk write error.\n"))
        << label << "\n" << run.output;
    const std::string log = ReadFile(dir.File(LogName));
    EXPECT_EQ(old, log.substr(0, old.size())) << label;
    EXPECT_LE(log.size(), static_cast<std::size_t>(options.fileSizeLimit)) << label;
    EXPECT_EQ(std::string::npos, TornLineAt(log)) << label;
  }
}

// The final screen is printed after the log is closed: a reader gone by then cannot cut the log.
TEST(EndingSignals, PlainRunWhoseReaderIsGoneEndsBySigpipeWithTheLogComplete) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  RunOptions options;
  options.outputReaderGone = true;
  const RunResult run = RunProgram(dir.path, options);
  EXPECT_EQ(SIGPIPE, run.signal) << "exit code " << run.exitCode << "\n" << run.errors;
  EXPECT_EQ("", run.errors);
  EXPECT_TRUE(LogComplete(ReadFile(dir.File(LogName)))) << ReadFile(dir.File(LogName));
}

}  // namespace
}  // namespace twin::testing
