// Keys typed while a run draws its screen: the terminal does not echo them over it, control keys
// included (as "^D" and the like); they stay for whoever reads the terminal after the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "harness/fixtures.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

TEST(TypedKeys, AreNotEchoedOverTheScreen) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  TermAction type;
  type.afterText = "! - USER";
  type.input = "QZXJ\x04\x12";
  TermRun run = ProgramRun(dir.path);
  run.actions = {type};
  const TermResult r = RunInTerminal(run);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(std::string::npos, r.output.find("QZXJ"));
  EXPECT_EQ(std::string::npos, r.output.find("^D"));
  EXPECT_EQ(std::string::npos, r.output.find("^R"));
}

// A break discards what was typed during the run, so that none of it reaches the shell as a
// command; also when standard input is not the terminal.
TEST(TypedKeys, ABreakDiscardsWhatWasTypedDuringTheRun) {
  for (bool stdinNull : {false, true}) {
    const std::string label = stdinNull ? "stdin /dev/null" : "stdin the terminal";
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
    TermAction type;
    type.afterText = "! - USER";
    type.input = "rm typed ahead\n";
    TermAction brk;
    brk.signal = SIGINT;
    TermRun run = ProgramRun(dir.path);
    run.stdinNull = stdinNull;
    run.actions = {type, brk};
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << label;
    EXPECT_EQ(255, r.exitCode) << label;
    EXPECT_EQ("", r.typedAhead) << label;
  }
}

}  // namespace
}  // namespace twin::testing
