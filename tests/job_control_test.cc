// Job control on a terminal: the program, started as a shell starts a foreground job, is stopped
// in the middle of its scan (Ctrl-Z typed, or SIGTTIN or SIGTTOU sent), while it waits in a write. While it is stopped the
// shell has its terminal as it was before the program (cursor shown, autowrap on, the whole
// scroll region, echo and output processing on) and draws on it; once continued, the program
// draws its whole screen again and its run ends as an undisturbed one does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

constexpr const char* LogName = "twin10ms.log";

// The log with the time of each event line taken out ("+ 5 Jan 09:07:03 TWIN ..." becomes
// "+ <time> TWIN ..."): two runs of the same base then give the same text.
std::string WithoutTimes(const std::string& log) {
  std::string out;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    end = end == std::string::npos ? log.size() : end + 2;
    std::string line = log.substr(at, end - at);
    const std::size_t twin = line.find(" TWIN ");
    if (line.size() > 2 && line[1] == ' ' && twin != std::string::npos)
      line.replace(2, twin - 2, "<time>");
    out += line;
    at = end;
  }
  return out;
}

// Glyph and background of every cell, colour of every one not blank (a blank's colour cannot
// be seen), and the cursor.
void ExpectSameScreen(const TermSnapshot& want, const TermSnapshot& got, const std::string& label) {
  ASSERT_EQ(want.Text(), got.Text()) << label;
  for (int r = 1; r <= want.rows; ++r)
    for (int c = 1; c <= want.columns; ++c) {
      ASSERT_EQ(want.At(c, r).bg, got.At(c, r).bg) << label << " at " << c << "," << r;
      if (want.At(c, r).glyph != " ") {
        ASSERT_EQ(want.At(c, r).fg, got.At(c, r).fg) << label << " at " << c << "," << r;
      }
    }
  EXPECT_EQ(want.cursorColumn, got.cursorColumn) << label;
  EXPECT_EQ(want.cursorRow, got.cursorRow) << label;
  EXPECT_EQ(want.cursorVisible, got.cursorVisible) << label;
}

TermRun JobRun(const TempDir& dir) {
  TermRun run = ProgramRun(dir.path);
  run.asJob = true;
  return run;
}

TEST(JobControl, StoppedMidScanTheShellHasItsTerminalAndContinuedTheRunEndsAsUndisturbed) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  const TermResult undisturbed = RunInTerminal(JobRun(dir));
  ASSERT_EQ(0, undisturbed.exitCode) << undisturbed.screen.Text();
  const std::string log = WithoutTimes(ReadFile(dir.File(LogName)));

  struct Case {
    const char* name;
    std::string typed;  // the stop typed on the terminal,
    int signal;         // or sent
  } cases[] = {
      {"Ctrl-Z", "\x1a", 0},
      {"SIGTTIN", "", SIGTTIN},
      {"SIGTTOU", "", SIGTTOU},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File(LogName));
    HeldLog held(dir.File(LogName));
    ASSERT_TRUE(held.Ready()) << c.name;
    // Stopped while the run waits in a write of its log: the stop must not wait for the write.
    TermAction stop;
    stop.when = [&] { return held.Full(); };
    stop.input = c.typed;
    stop.signal = c.signal;
    stop.awaitStop = true;
    // What a shell shows meanwhile, a `clear` typed at its prompt among it: nothing the program
    // drew is left on the terminal.
    TermAction shell;
    shell.shellText = "\r\n[1]+  Stopped                 twin\r\n$ clear\r\n\x1b[H\x1b[2J$ fg\r\ntwin\r\n";
    TermAction resume;
    resume.signal = SIGCONT;
    resume.call = [&] { held.Release(); };
    TermRun run = JobRun(dir);
    run.actions = {stop, shell, resume};
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << c.name;
    ASSERT_EQ(1u, r.stops.size()) << c.name << ": never stopped";
    const TermStop& s = r.stops[0];
    ExpectTerminalRestored(s, std::string(c.name) + " stopped");

    EXPECT_EQ(0, r.exitCode) << c.name << " signal " << r.signal;
    ExpectSameScreen(undisturbed.screen, r.screen, c.name);
    ExpectTerminalRestored(r, std::string(c.name) + " ended");
    EXPECT_EQ(log, WithoutTimes(held.Bytes())) << c.name;
  }
}

}  // namespace
}  // namespace twin::testing
