/*
 * Runs ChooseTerminal over a table of terminal flag, TERM value and size, all passed as arguments,
 * and compares each answer with the expected one.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace twin {
namespace {

TEST(ChooseTerminal, OnlyANamedTerminalOfAtLeast80By24) {
  // 79 columns and 23 rows each come with a sufficient other dimension, so each limit is tested on
  // its own.
  struct Case {
    bool tty;
    const char* term;  // nullptr: TERM unset
    int columns, rows;
    bool terminal;
  } cases[] = {
      {true, "xterm", 80, 24, true},
      {true, "xterm", 80, 25, true},
      {true, "xterm", 120, 40, true},
      {true, "vt100", 80, 24, true},
      {true, "xterm", 79, 25, false},
      {true, "xterm", 80, 23, false},
      {true, "xterm", 0, 0, false},  // a terminal that gives no size
      {true, nullptr, 80, 25, false},
      {true, "", 80, 25, false},
      {true, "dumb", 80, 25, false},
      {true, "dumb", 120, 40, false},
      {false, "xterm", 80, 25, false},  // a pipe or a file, whatever TERM says
      {false, "xterm", 120, 40, false},
      {false, nullptr, 80, 25, false},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing case.
  for (const Case& c : cases)
    EXPECT_EQ(c.terminal, ChooseTerminal(c.tty, c.term, c.columns, c.rows))
        << (c.tty ? "tty" : "no tty") << ", TERM "
        << (c.term ? ::testing::PrintToString(std::string(c.term)) : "unset") << ", "
        << c.columns << "x" << c.rows;
}

}  // namespace
}  // namespace twin
