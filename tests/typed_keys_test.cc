// Keys typed while a run draws its screen: the terminal does not echo them over it, control keys
// included (as "^D" and the like); they stay for whoever reads the terminal after the run.
#include <gtest/gtest.h>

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
  TermRun run;
  run.program = TWIN_BINARY;
  run.dir = dir.path;
  run.actions = {type};
  const TermResult r = RunInTerminal(run);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(std::string::npos, r.output.find("QZXJ"));
  EXPECT_EQ(std::string::npos, r.output.find("^D"));
  EXPECT_EQ(std::string::npos, r.output.find("^R"));
}

}  // namespace
}  // namespace twin::testing
