// Memory that runs out during a run on a terminal: at whatever request it runs out, the run ends
// with 203, shows its message and leaves the terminal as it found it, an end that needs no memory
// of its own.
#include <gtest/gtest.h>

#include <string>

#include "harness/fixtures.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

constexpr const char* Message = "TWIN Error: 203: Heap overflow error.";

TermRun TwinRun(const TempDir& dir) {
  TermRun run = ProgramRun(dir.path);
  return run;
}

// Every request in turn is the first to fail, and every later one fails too, as in a full
// address space, up to the first that a run no longer makes.
TEST(OutOfMemory, AtEachRequestOfARunItEndsWith203ItsMessageShownAndTheTerminalRestored) {
  if (AddressSanitized) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preload";
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  int failing = 0;
  for (int request = 1; request < 5000 && !HasFailure(); ++request) {
    TermRun run = TwinRun(dir);
    run.env = {std::string("LD_PRELOAD=") + TWIN_FAILING_ALLOC_LIBRARY,
               "TWIN_TEST_FAIL_ALLOC=" + std::to_string(request)};
    const TermResult r = RunInTerminal(run);
    if (r.exitCode == 0) break;  // no request this far comes
    ++failing;
    const std::string label = "from request " + std::to_string(request);
    ASSERT_EQ(203, r.exitCode) << label << ", signal " << r.signal << "\n" << r.screen.Text();
    EXPECT_NE(std::string::npos, r.screen.Text().find(Message)) << label << "\n" << r.screen.Text();
    ExpectTerminalRestored(r, label);
  }
  EXPECT_GT(failing, 0);
}

// The least address-space limit under which a run completes is searched; every limit down to
// 1 MiB below it ends the run with 203 (or the loader cannot even start the program, 127).
TEST(OutOfMemory, UnderAddressSpaceLimitsARunOnATerminalEndsWith203AndRestoresIt) {
  if (AddressSanitized) GTEST_SKIP() << "a sanitizer build does not run under small limits";
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), TwoUsersOfOneKey());
  auto runUnder = [&](long limit) {
    TermRun run = TwinRun(dir);
    run.addressSpaceLimit = limit;
    return RunInTerminal(run);
  };
  constexpr long Step = 16 << 10;
  long low = 0, high = 256l << 20;  // the run fails at `low` and completes at `high`
  ASSERT_EQ(0, runUnder(high).exitCode);
  while (high - low > Step) {
    const long middle = (low + high) / 2 / Step * Step;
    (runUnder(middle).exitCode == 0 ? high : low) = middle;
  }
  int ended203 = 0;
  for (long limit = high - Step; limit >= high - (1l << 20) && limit > 0; limit -= Step) {
    const TermResult r = runUnder(limit);
    const std::string label = "limit " + std::to_string(limit);
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 203 || r.exitCode == 127)
        << label << ": " << r.exitCode << " signal " << r.signal << "\n" << r.screen.Text();
    if (r.exitCode != 203) continue;
    ++ended203;
    EXPECT_NE(std::string::npos, r.screen.Text().find(Message)) << label << "\n" << r.screen.Text();
    ExpectTerminalRestored(r, label);
    if (HasFailure()) break;
  }
  EXPECT_GT(ended203, 0) << "no limit gave 203";
}

}  // namespace
}  // namespace twin::testing
