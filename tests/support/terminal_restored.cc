/*
 * Checks that a terminal is back in the state a shell works with, both on its screen and in its
 * line modes. The same checks serve a run that ended and one that is merely stopped.
 */
#include "support/terminal_restored.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace twin::testing {
namespace {

// Uses EXPECT rather than ASSERT, so one failed check does not hide the others.
void ExpectRestored(const TermSnapshot& screen, bool autowrap, bool fullScrollRegion,
                    const struct termios& modes, const std::string& label) {
  EXPECT_TRUE(screen.cursorVisible) << label;
  EXPECT_TRUE(autowrap) << label;
  EXPECT_TRUE(fullScrollRegion) << label;
  EXPECT_TRUE(modes.c_lflag & ECHO) << label;
  EXPECT_TRUE(modes.c_lflag & ECHOCTL) << label;
  EXPECT_TRUE(modes.c_lflag & ICANON) << label;
  EXPECT_FALSE(modes.c_lflag & NOFLSH) << label;
  EXPECT_TRUE(modes.c_oflag & OPOST) << label;
}

}  // namespace

void ExpectTerminalRestored(const TermResult& result, const std::string& label) {
  ExpectRestored(result.screen, result.autowrap, result.fullScrollRegion, result.modes, label);
}

void ExpectTerminalRestored(const TermStop& stop, const std::string& label) {
  ExpectRestored(stop.screen, stop.autowrap, stop.fullScrollRegion, stop.modes, label);
}

}  // namespace twin::testing
