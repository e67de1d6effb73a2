// A stop (as Ctrl-Z gives) right after any of the program's writes to its terminal, the ends'
// bounded writes among them (which make the terminal non-blocking while they last): while the
// program is stopped the shell has its terminal as it was, blocking too, and may clear it;
// continued with `fg`, the run draws its screen again, ends as an undisturbed one does and
// leaves the terminal as found, autowrap on.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"
#include "testkit/files.h"

namespace twin::testing {
namespace {

TEST(StopAtAnyWrite, TheShellHasItsTerminalWhileStoppedAndTheEndRestoresIt) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  TermRun undisturbed = ProgramRun(dir.path);
  undisturbed.asJob = true;
  const TermResult reference = RunInTerminal(undisturbed);
  ASSERT_EQ(0, reference.exitCode);
  const std::string shellText =
      "\r\n[1]+  Stopped                 twin\r\n$ clear\r\n\x1b[H\x1b[2J$ fg\r\n";
  Emulator shellOnly(80, 25);
  shellOnly.Feed(shellText);
  const std::string calls = dir.File("writes");
  int redrawn = 0;  // the runs stopped before their last write
  for (int n = 1; n <= 200; ++n) {
    const std::string label = "stopped after write " + std::to_string(n);
    TermAction awaitStop;  // taken at once: the stop comes from inside the program
    awaitStop.awaitStop = true;
    TermAction shell;  // the shell's job message and a `clear` at its prompt meanwhile
    shell.shellText = shellText;
    TermAction resume;
    resume.signal = SIGCONT;
    TermRun run = ProgramRun(dir.path);
    run.asJob = true;
    run.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
               "TWIN_TEST_RAISE=write " + std::to_string(n) + " " + std::to_string(SIGTSTP),
               "TWIN_TEST_CALLS=" + calls, "ASAN_OPTIONS=verify_asan_link_order=0"};
    run.actions = {awaitStop, shell, resume};
    std::filesystem::remove(calls);
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << label;
    EXPECT_EQ(0, r.exitCode) << label << " signal " << r.signal;
    ExpectTerminalRestored(r, label + ", ended");
    if (r.stops.empty()) break;  // the run made fewer writes
    ExpectTerminalRestored(r.stops[0], label + ", stopped");
    // The writes of a run vary with its timing (a slow one shows a frame before the final
    // screen): whether the stop came after the restore, the last write, is the run's own.
    const std::string written = ReadFile(calls);
    ASSERT_FALSE(written.empty()) << label;
    if (std::stoi(written) == n) {
      // The stop comes once the terminal is the shell's again, and the shell's screen stays.
      EXPECT_EQ(shellOnly.Snapshot().Text(), r.screen.Text()) << label << ", the last write";
      continue;
    }
    // After any other the whole screen is drawn again.
    EXPECT_EQ(reference.screen.Text(), r.screen.Text()) << label;
    ++redrawn;
  }
  EXPECT_GE(redrawn, 2);  // the setup and the final screen at least
}

// Continued in the foreground while its scan still waits in a log write, the program has taken
// the terminal again before it draws anything: the cursor that the scan hides is hidden at once,
// not only from the next update on.
TEST(StopAtAnyWrite, ContinuedWhileALogWriteWaitsTheCursorIsHiddenAgainAtOnce) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  HeldLog held(dir.File("twin10ms.log"));
  ASSERT_TRUE(held.Ready());
  TermAction stop;
  stop.when = [&] { return held.Full(); };
  stop.input = "\x1a";
  stop.awaitStop = true;
  TermAction shell;
  shell.shellText = "\r\n[1]+  Stopped                 twin\r\n$ fg\r\ntwin\r\n";
  TermAction resume;
  resume.signal = SIGCONT;
  TermAction look;  // the program waits in the write again, and all it wrote before is read
  int looks = 0;
  look.afterBlocked = true;
  look.when = [&] { return ++looks >= 3; };
  look.snapshot = true;
  look.call = [&] { held.Release(); };
  TermRun run = ProgramRun(dir.path);
  run.asJob = true;
  run.actions = {stop, shell, resume, look};
  const TermResult r = RunInTerminal(run);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(1u, r.stops.size());
  EXPECT_TRUE(r.stops[0].screen.cursorVisible);
  ASSERT_EQ(1u, r.snapshots.size());
  EXPECT_FALSE(r.snapshots[0].cursorVisible);
  EXPECT_EQ(0, r.exitCode);
  ExpectTerminalRestored(r);
}

// Stopped a second time in the same run, the program gives the terminal back again; stopped by
// SIGSTOP, which no handler sees, it still draws its whole screen again once continued, over
// whatever the shell left there.
TEST(StopAtAnyWrite, ASecondStopAndASigstopAreHandledAsTheFirst) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  TermRun undisturbed = ProgramRun(dir.path);
  undisturbed.asJob = true;
  const TermResult reference = RunInTerminal(undisturbed);
  ASSERT_EQ(0, reference.exitCode);
  for (const bool sigstop : {false, true}) {
    const std::string label = sigstop ? "SIGSTOP" : "Ctrl-Z twice";
    std::filesystem::remove(dir.File("twin10ms.log"));
    HeldLog held(dir.File("twin10ms.log"));
    ASSERT_TRUE(held.Ready()) << label;
    TermAction stop;
    stop.when = [&] { return held.Full(); };
    stop.input = sigstop ? "" : "\x1a";
    stop.signal = sigstop ? SIGSTOP : 0;
    stop.awaitStop = true;
    TermAction shell;
    shell.shellText = "\r\n[1]+  Stopped                 twin\r\n$ clear\r\n\x1b[H\x1b[2J$ fg\r\n";
    TermAction resume;
    resume.signal = SIGCONT;
    TermAction again = stop;  // still in the held write
    again.afterBlocked = true;
    TermAction release;
    release.signal = SIGCONT;
    release.call = [&] { held.Release(); };
    TermRun run = ProgramRun(dir.path);
    run.asJob = true;
    run.actions = sigstop ? std::vector<TermAction>{stop, shell, release}
                          : std::vector<TermAction>{stop, shell, resume, again, shell, release};
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << label;
    ASSERT_EQ(sigstop ? 1u : 2u, r.stops.size()) << label;
    if (!sigstop) ExpectTerminalRestored(r.stops[1], label + ", stopped again");
    EXPECT_EQ(0, r.exitCode) << label;
    EXPECT_EQ(reference.screen.Text(), r.screen.Text()) << label;
    ExpectTerminalRestored(r, label + ", ended");
  }
}

}  // namespace
}  // namespace twin::testing
