// Signals at any moment of a long run on a terminal: SIGINT, SIGTERM and SIGHUP sent at seeded
// random moments of a worst-case run (250 users of one key, 62,250 reports), each moment the
// point where so many bytes of the run's output have reached the terminal. Whatever the moment,
// the run ends as that signal must end it, the log holds whole lines only, the user base is
// unchanged, and the terminal is left as it was found.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/terminal_bytes.h"
#include "harness/terminal_restored.h"
#include "testkit/text_lines.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

constexpr int TrialsPerSignal = 40;
constexpr unsigned Seed = 20240611;

bool LogComplete(const std::string& log) { return log.find("\r\n- ") != std::string::npos; }

// How one trial ended. The scan never waits for the terminal, so a moment late in the output
// may come after the scan, while the final screen still goes out: that break ends the run with
// 255 after a whole log and a whole final screen, with no "^C" drawn over it.
enum class Outcome { Interrupted, AfterTheEnd, BeforeTheStart, DuringTheFinalScreen };

struct Trial {
  const TempDir& dir;
  const std::string& base;
  int signal;
  std::size_t afterBytes;
};

Outcome RunTrial(const Trial& t) {
  std::filesystem::remove(t.dir.File("twin10ms.log"));
  TermAction send;
  send.afterBytes = t.afterBytes;
  send.signal = t.signal;
  TermRun run = ProgramRun(t.dir.path);
  run.actions = {send};
  const TermResult r = RunInTerminal(run);
  const std::string label = std::string(strsignal(t.signal)) + " after " +
                            std::to_string(t.afterBytes) + " bytes of output (seed " +
                            std::to_string(Seed) + ")";
  EXPECT_FALSE(r.timedOut) << label;

  const std::string log = ReadFile(t.dir.File("twin10ms.log"));
  EXPECT_EQ(std::string::npos, TornLineAt(log)) << label;
  EXPECT_EQ(t.base, ReadFile(t.dir.File("user.bbs"))) << label;

  ExpectTerminalRestored(r, label);
  EXPECT_EQ(std::string::npos, ForeignByte(r.output, true)) << label;

  if (r.exitCode == 0) {
    EXPECT_TRUE(LogComplete(log)) << label;
    return Outcome::AfterTheEnd;
  }
  if (r.signal == t.signal && r.output.empty()) return Outcome::BeforeTheStart;
  if (t.signal == SIGINT && r.exitCode == 255 && LogComplete(log) && !ShowsCaretC(r.screen)) {
    EXPECT_NE(std::string::npos, r.screen.Text().find("Run is done")) << label << "\n"
                                                                      << r.screen.Text();
    return Outcome::DuringTheFinalScreen;
  }
  if (t.signal == SIGINT) {
    EXPECT_EQ(255, r.exitCode) << label;
    EXPECT_TRUE(ShowsCaretC(r.screen)) << label << "\n" << r.screen.Text();
  } else {
    EXPECT_EQ(t.signal, r.signal) << label << " exit code " << r.exitCode;
  }
  return Outcome::Interrupted;
}

TEST(Signals, AtRandomMomentsOfALongRunOnATerminal) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  const std::string base = ReadFile(dir.File("user.bbs"));

  // One undisturbed run gives the output in which the moments fall. Frames come at frame
  // rate, so another run's output may be somewhat shorter or longer; a moment past its end
  // never comes and that run ends by itself, a trial like any other.
  TermRun whole = ProgramRun(dir.path);
  const TermResult r = RunInTerminal(whole);
  ASSERT_EQ(0, r.exitCode) << r.screen.Text();
  const std::size_t firstReport = r.output.find("USER ");
  ASSERT_NE(std::string::npos, firstReport) << r.screen.Text();

  // Every other moment falls before the first report shows, where the program starts, takes the
  // terminal, draws the banner and opens its files (0: as it starts); the rest anywhere in it.
  std::mt19937 random(Seed);
  std::uniform_int_distribution<std::size_t> anywhere(0, r.output.size());
  std::uniform_int_distribution<std::size_t> early(0, firstReport);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int counts[4] = {};
    for (int k = 0; k < TrialsPerSignal; ++k) {
      const Outcome o = RunTrial({dir, base, sig, k % 2 ? anywhere(random) : early(random)});
      ++counts[static_cast<int>(o)];
      if (HasFailure()) return;
    }
    std::printf(
        "%s: %d trials in a run of %zu bytes of output: %d interrupted it, %d came after its "
        "end, %d before its start, %d while its final screen went out\n",
        strsignal(sig), TrialsPerSignal, r.output.size(), counts[0], counts[1], counts[2],
        counts[3]);
  }
}

// The moments when the terminal changes hands, which random moments are unlikely to hit: right
// after the program turned echo off and right after it put a signal's default action back,
// before its modes are restored. A signal there must still find the terminal restored.
TEST(Signals, RightAfterTheProgramTakesOrGivesBackTheTerminal) {
  struct Case {
    const char* raise;  // the call, which call of it, the signal
    int signal;
    bool runComplete;
  } cases[] = {
      {"tcsetattr 1 15", SIGTERM, false},
      {"tcsetattr 1 1", SIGHUP, false},
      {"signal 1 15", SIGTERM, true},
      {"signal 2 1", SIGHUP, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
    TermRun run = ProgramRun(dir.path);
    run.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
               std::string("TWIN_TEST_RAISE=") + c.raise, "ASAN_OPTIONS=verify_asan_link_order=0"};
    const TermResult r = RunInTerminal(run);
    EXPECT_EQ(c.signal, r.signal) << c.raise << " exit code " << r.exitCode;
    ExpectTerminalRestored(r, c.raise);
    EXPECT_EQ(c.runComplete, LogComplete(ReadFile(dir.File("twin10ms.log")))) << c.raise;
  }
}

}  // namespace
}  // namespace twin::testing
