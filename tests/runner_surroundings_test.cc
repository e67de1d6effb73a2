// A test run of the program finds what a shell's foreground job finds, whatever the test runner
// itself inherited: started under nohup or as a background job of a script, the runner has
// signals ignored, and another runner may hold some blocked; the program keeps an ignored signal
// ignored, so a break test would hang or pass for the wrong reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "harness/fixtures.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// The runner's signal state for the scope: SIGINT, SIGQUIT and SIGHUP ignored (nohup, `&` in a
// script), SIGTERM and SIGWINCH blocked.
struct InheritedSignals {
  InheritedSignals() {
    for (int i = 0; i < 3; ++i) ::sigaction(Ignored[i], nullptr, &saved[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : Ignored) ::sigaction(sig, &ignore, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGWINCH);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
  }
  ~InheritedSignals() {
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    for (int i = 0; i < 3; ++i) ::sigaction(Ignored[i], &saved[i], nullptr);
  }
  static constexpr int Ignored[3] = {SIGINT, SIGQUIT, SIGHUP};
  struct sigaction saved[3];
  sigset_t savedMask;
};

// The blocked and ignored masks of /proc/<pid>/status, as the launched program saw them, without
// the signals the C library keeps for itself (from 32 to below SIGRTMIN), which no program can
// set through it and which a runner's own ancestors may have left ignored.
std::string SignalMasks(const std::string& status) {
  std::string masks;
  for (const char* name : {"SigBlk:", "SigIgn:"}) {
    const std::size_t at = status.find(name);
    if (at == std::string::npos) continue;
    unsigned long long mask = std::stoull(status.substr(at + std::strlen(name)), nullptr, 16);
    for (int sig = 32; sig < SIGRTMIN; ++sig) mask &= ~(1ULL << (sig - 1));
    masks += std::string(name) + " " + std::to_string(mask) + " ";
  }
  return masks;
}

TEST(RunnerSurroundings, TheProgramStartsWithEverySignalAtItsDefaultAndNoneBlocked) {
  const std::string clean = "SigBlk: 0 SigIgn: 0 ";
  TempDir dir;
  const InheritedSignals inherited;
  RunOptions plain;
  plain.program = "/bin/cat";
  plain.args = {"/proc/self/status"};
  const RunResult run = RunProgram(dir.path, plain);
  ASSERT_EQ(0, run.exitCode) << run.errors;
  EXPECT_EQ(clean, SignalMasks(run.output)) << "on a pipe";
  for (const bool asJob : {false, true}) {
    TermRun onTerminal;
    onTerminal.program = "/bin/cat";
    onTerminal.args = {"/proc/self/status"};
    onTerminal.asJob = asJob;
    const TermResult shown = RunInTerminal(onTerminal);
    ASSERT_EQ(0, shown.exitCode);
    EXPECT_EQ(clean, SignalMasks(shown.output)) << "on a terminal, as a job: " << asJob;
  }
}

}  // namespace
}  // namespace twin::testing
