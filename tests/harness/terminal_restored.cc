/*
 * Holds the end of a run and a stop in its middle to the same rules: both overloads unpack their
 * record into one private function. Its expectations are non-fatal, so one run reports everything
 * left wrong.
 */
#include "harness/terminal_restored.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

namespace twin::testing {
namespace {

void ExpectRestored(const TermSnapshot& screen, bool autowrap, bool fullScrollRegion,
                    bool ownColors, const struct termios& modes, int fileFlags,
                    const std::string& label, const char* file, int line) {
  // Adds the caller's place to each failure below, which would otherwise name only lines of this
  // function.
  const ::testing::ScopedTrace trace(file, line, label);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_TRUE(autowrap);
  EXPECT_TRUE(fullScrollRegion);
  EXPECT_TRUE(ownColors) << "what the shell writes next is not in its own colours";
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ECHOCTL);
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_FALSE(modes.c_lflag & NOFLSH);
  EXPECT_TRUE(modes.c_oflag & OPOST);
  // RunInTerminal learns the flags only in a job run and leaves -1 otherwise; -1 has every bit
  // set, so testing it would fail.
  if (fileFlags >= 0) {
    EXPECT_FALSE(fileFlags & O_NONBLOCK) << "the shell finds its terminal non-blocking";
  }
}

}  // namespace

void ExpectTerminalRestored(const TermResult& result, const std::string& label,
                            const char* file, int line) {
  ExpectRestored(result.screen, result.autowrap, result.fullScrollRegion, result.ownColors,
                 result.modes, result.fileFlags, label, file, line);
}

void ExpectTerminalRestored(const TermStop& stop, const std::string& label,
                            const char* file, int line) {
  ExpectRestored(stop.screen, stop.autowrap, stop.fullScrollRegion, stop.ownColors, stop.modes,
                 stop.fileFlags, label, file, line);
}

}  // namespace twin::testing
