// A terminal that another program sharing it left non-blocking (its file status is the same open
// terminal's for every process on it): a write the terminal cannot take at once fails with
// EAGAIN instead of waiting. The run waits for the terminal itself, so the user sees the same
// screen as on any terminal, and leaves the terminal's status as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/fixtures.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

TEST(NonBlockingTerminal, TheWorstCaseShowsItsFinalScreenAndLeavesTheTerminalNonBlocking) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  TermRun blocking = ProgramRun(dir.path);
  blocking.asJob = true;
  const TermResult reference = RunInTerminal(blocking);
  ASSERT_EQ(0, reference.exitCode) << reference.screen.Text();

  // Nobody reads the terminal for a while, three times, so that the program's writes find it
  // full: at the start, in the scan and once the scan's reports have come.
  TermRun shared = blocking;
  shared.nonBlocking = true;
  for (std::size_t after : {std::size_t{1000}, reference.output.size() / 2,
                            reference.output.size() * 9 / 10}) {
    TermAction pause;
    pause.afterBytes = after;
    pause.pauseReadingMs = 400;
    shared.actions.push_back(pause);
  }
  const TermResult r = RunInTerminal(shared);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode) << r.screen.Text();
  EXPECT_EQ(reference.screen.Text(), r.screen.Text());
  // As found: non-blocking (which the check of a restored terminal takes as a fault).
  ASSERT_NE(-1, r.fileFlags);
  EXPECT_NE(0, r.fileFlags & O_NONBLOCK) << "the terminal's status is not as found";
  TermResult modes = r;
  modes.fileFlags = -1;
  ExpectTerminalRestored(modes, "non-blocking");
}

}  // namespace
}  // namespace twin::testing
