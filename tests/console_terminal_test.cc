// The console driven through the run's console API in a separate program, under a real
// pseudo-terminal read by libvterm, and with stdout on a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "harness/fixtures.h"
#include "harness/screen_check.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"
#include "texts/version.h"

namespace twin::testing {
namespace {

// A screen like the program's: a banner, a scan area filled with report lines, a footer.
const std::vector<std::string> RunLikeSteps = {
    "clear",          "text=\\r\\n",       "color=15",        "text=TWIN ",
    "color=9",        "line=" + VersionText(), "color=11",   "line=Subtitle",
    "color=7",        "line=\\xC4\\xC4\\xC4\\xB3 separator \\xB3", "move=1,22",
    "color=1",        "text=Footer head ", "color=15",        "text=mid",
    "move=43,23",     "color=11",         "text=Tagline",    "color=7",
    "shape=26,07",    "move=2,1",         "window=1,10,80,20", "reports=40",
    "shape=05,06",    "clear",            "line=Closing one", "line=Closing two",
};

struct DriverRun {
  TempDir dir;
  TermResult result;
  Screen model;

  void Run(const std::vector<std::string>& steps, int columns, int rows,
           std::vector<std::string> env = {}, std::vector<TermAction> actions = {}) {
    TermRun run;
    run.program = TWIN_CONSOLE_DRIVER;
    run.args = steps;
    run.dir = dir.path;
    run.columns = columns;
    run.rows = rows;
    env.push_back("TWIN_DRIVER_DUMP=" + dir.File("screen.bin"));
    run.env = env;
    run.actions = actions;
    result = RunInTerminal(run);
    const std::string dump = ReadFile(dir.File("screen.bin"));
    ASSERT_EQ(sizeof model, dump.size()) << "the driver wrote no model";
    std::memcpy(static_cast<void*>(&model), dump.data(), sizeof model);
  }

  /// The terminal as found, and the restore as the last bytes of the output.
  void ExpectRestored() const {
    ExpectTerminalRestored(result);
    EXPECT_TRUE(result.output.ends_with("\x1b[m\x1b[r\x1b[?7h\x1b[?25h" +
                                        CursorMove(result.screen)))
        << "the output ends with the restore";
  }

  static std::string CursorMove(const TermSnapshot& t) {
    if (t.cursorColumn == 1) return "\x1b[" + std::to_string(t.cursorRow) + "H";
    return "\x1b[" + std::to_string(t.cursorRow) + ";" + std::to_string(t.cursorColumn) + "H";
  }
};

TEST(ConsoleTerminalTest, TerminalShowsTheModelAtEverySize) {
  const struct {
    int columns, rows;
  } sizes[] = {{80, 25}, {80, 24}, {120, 40}};
  for (const auto& size : sizes) {
    const std::string label = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    DriverRun d;
    d.Run(RunLikeSteps, size.columns, size.rows);
    ASSERT_FALSE(d.result.timedOut) << label;
    EXPECT_EQ(0, d.result.exitCode) << label;
    ExpectShows(d.model, d.result.screen, true, label, true);
    EXPECT_EQ(1, d.result.screen.cursorColumn) << label;
    EXPECT_EQ(24, d.result.screen.cursorRow) << label;  // below the footer
    d.ExpectRestored();
    // The scan scrolled through the region, not by repainting the area.
    EXPECT_NE(std::string::npos, d.result.output.find("\x1b[10;20r")) << label;
    EXPECT_LT(d.result.output.size(), 40u * 200u + 3000u) << label;
  }
}

// A resize mid-run, wider or narrower: the whole screen is drawn again at the new size, and on a
// terminal narrower than the screen every row shows its first columns (the rest cut off), and
// none the glyphs of columns it has no room for.
TEST(ConsoleTerminalTest, RedrawsAfterAResize) {
  const struct {
    int columns, rows;
  } sizes[] = {{100, 30}, {80, 24}, {60, 25}, {79, 30}, {70, 22}};
  for (const auto& size : sizes) {
    std::vector<std::string> steps = RunLikeSteps;
    // After the resize, a row that reaches column 79 in letters that differ from column to
    // column: a row drawn past the terminal's edge shows a later column's letter at its edge.
    std::string wide;
    for (int c = 1; c <= 79; ++c) wide += static_cast<char>('a' + c % 26);
    steps.insert(steps.begin() + 22, {"text=READY", "sync", "await=resize", "window=1,1,80,25",
                                      "move=1,8", "text=" + wide, "window=1,10,80,20", "move=2,1"});
    TermAction resize;
    resize.afterText = "READY";
    resize.resizeColumns = size.columns;
    resize.resizeRows = size.rows;
    DriverRun d;
    d.Run(steps, 80, 25, {}, {resize});
    const std::string label = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    EXPECT_EQ(0, d.result.exitCode) << label;
    ASSERT_EQ(size.columns, d.result.screen.columns);
    if (size.rows > LowestTextRow(d.model)) {
      ExpectShows(d.model, d.result.screen, true, label, true);
      d.ExpectRestored();
    } else {
      // The footer reaches past the terminal's last row: its rows follow below as plain lines,
      // the shell after them.
      const TermSnapshot& t = d.result.screen;
      EXPECT_EQ(std::string(42, ' ') + "Tagline", t.Row(t.rows - 1)) << label << "\n" << t.Text();
      EXPECT_EQ(1, t.cursorColumn) << label;
      EXPECT_EQ(t.rows, t.cursorRow) << label;
      ExpectTerminalRestored(d.result, label);
    }
  }
}

TEST(ConsoleTerminalTest, HostileBytesShowAsGlyphsOnly) {
  DriverRun d;
  d.Run({"clear", "color=14", "line=Row one stays", "move=1,5",
         "text=Eve\\e[2J\\e]0;owned\\a\\x9b" "31m\\x9d\\x90\\e[H\\eP evil\\e\\\\end", "sync"},
        80, 25);
  EXPECT_EQ(0, d.result.exitCode);
  ExpectShows(d.model, d.result.screen, true, "hostile", true);
  EXPECT_EQ("Row one stays", d.result.screen.Row(1));
  EXPECT_EQ("Eve\u2190[2J\u2190]0;owned\u042B31m\u042D\u0420\u2190[H\u2190P evil\u2190\\end",
            d.result.screen.Row(5));
  for (int r = 2; r <= 25; ++r)
    if (r != 5 && r != 6) {
      EXPECT_EQ("", d.result.screen.Row(r)) << r;
    }
}

TEST(ConsoleTerminalTest, BreakEndsTheRunWithCaretC) {
  TermAction ctrlC;
  ctrlC.afterBytes = 20000;
  ctrlC.input = "\x03";
  DriverRun d;
  d.Run({"clear", "shape=26,07", "reports=20000"}, 80, 25, {}, {ctrlC});
  ASSERT_FALSE(d.result.timedOut);
  EXPECT_EQ(255, d.result.exitCode);
  ExpectShows(d.model, d.result.screen, true, "break", true);
  EXPECT_NE(std::string::npos, d.result.screen.Text().find("^C")) << d.result.screen.Text();
  EXPECT_EQ(std::string::npos, d.result.screen.Text().find("Bob Sample 19999"));
  d.ExpectRestored();
}

// The break typed once "before" was written is acted on at the end of the next statement.
TEST(ConsoleTerminalTest, BreakInPlainModeShowsInTheFinalScreen) {
  TermAction ctrlC;
  ctrlC.afterText = "ready";
  ctrlC.input = "\x03";
  TermRun run;
  run.program = TWIN_CONSOLE_DRIVER;
  run.args = {"clear", "text=before", "note=ready", "await=break", "text=after", "text=late"};
  run.env = {"TERM=dumb"};
  run.actions = {ctrlC};
  TermResult r = RunInTerminal(run);
  EXPECT_EQ(255, r.exitCode);
  EXPECT_TRUE(r.output.ends_with("beforeafter^C\r\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find('\x1b'));
}

// A break noted once the run has begun to end is not acted on: the end's message shows and
// its code stays, with no "^C".
TEST(ConsoleTerminalTest, BreakAfterTheEndHasBegunKeepsTheEndsCode) {
  TermAction ctrlC;
  ctrlC.afterText = "ready";
  ctrlC.input = "\x03";
  TermRun run;
  run.program = TWIN_CONSOLE_DRIVER;
  run.args = {"clear", "text=before", "note=ready", "await=break", "end=2"};
  run.env = {"TERM=dumb"};
  run.actions = {ctrlC};
  const TermResult r = RunInTerminal(run);
  EXPECT_EQ(2, r.exitCode);
  EXPECT_TRUE(r.output.ends_with("TWIN Error: 2: File not found.\r\n")) << r.output;
  // The terminal echoes the typed break before the screen is printed; the screen shows none.
  const std::size_t screen = r.output.find("before");
  ASSERT_NE(std::string::npos, screen) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("^C", screen)) << r.output;
}

// Output not followed by a file operation still reaches the terminal when more than a frame
// has passed since the last update: here "B" shows during the sleep after it, so the signal
// sent once it shows ends the program before it could end by itself.
TEST(ConsoleTerminalTest, LateWriteReachesTheTerminalWithoutASync) {
  TermAction kill;
  kill.afterText = "AB";
  kill.signal = SIGTERM;
  TermRun run;
  run.program = TWIN_CONSOLE_DRIVER;
  run.args = {"clear", "text=A", "sleep=50", "text=B", "sleep=20000"};
  run.actions = {kill};
  TermResult r = RunInTerminal(run);
  EXPECT_EQ(SIGTERM, r.signal);
  EXPECT_EQ("AB", r.screen.Row(1));
}

// The signal comes once the frame shows, or right after the frame's write returned (the second
// write to the terminal, after the set-up), before the program took another step: either way
// the cursor is put back where the frame left it.
TEST(ConsoleTerminalTest, TerminatingSignalsRestoreTheTerminalAndEndByTheSignal) {
  const struct {
    int sig;
    const char* raise;  // raised by the program itself right after this call, or sent by the test
  } cases[] = {{SIGTERM, nullptr}, {SIGHUP, nullptr}, {SIGTERM, "write 2 15"}, {SIGHUP, "write 2 1"}};
  for (const auto& c : cases) {
    const std::string label = std::string(strsignal(c.sig)) + (c.raise ? " raised" : " sent");
    TermRun run;
    run.program = TWIN_CONSOLE_DRIVER;
    run.args = {"clear", "shape=26,07", "move=5,7", "text=waiting", "sync", "sleep=10000"};
    if (c.raise) {
      run.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
                 std::string("TWIN_TEST_RAISE=") + c.raise, "ASAN_OPTIONS=verify_asan_link_order=0"};
    } else {
      TermAction kill;
      kill.afterText = "waiting";
      kill.signal = c.sig;
      run.actions = {kill};
    }
    TermResult r = RunInTerminal(run);
    EXPECT_EQ(c.sig, r.signal) << label;
    ExpectTerminalRestored(r, label);
    EXPECT_EQ(1, r.screen.cursorColumn) << label;  // below the lowest row of text
    EXPECT_EQ(8, r.screen.cursorRow) << label;
    EXPECT_EQ("    waiting", r.screen.Row(7)) << label;
  }
}

// The program waits with the cursor hidden until the screen was looked at (a SIGWINCH then
// lets it go on).
TEST(ConsoleTerminalTest, CursorHiddenWhileTheShapeSaysSo) {
  TermAction look;
  look.afterText = "hidden";
  look.snapshot = true;
  TermAction goOn;
  goOn.signal = SIGWINCH;
  TermRun run;
  run.program = TWIN_CONSOLE_DRIVER;
  run.args = {"clear", "shape=26,07", "text=hidden", "sync", "await=resize", "shape=05,06",
              "text=shown"};
  run.actions = {look, goOn};
  TermResult r = RunInTerminal(run);
  ASSERT_EQ(1u, r.snapshots.size());
  EXPECT_FALSE(r.snapshots[0].cursorVisible);
  EXPECT_TRUE(r.screen.cursorVisible);
  EXPECT_EQ("hiddenshown", r.screen.Row(1));
}

TEST(ConsoleTerminalTest, NoColorShowsNoColour) {
  DriverRun d;
  d.Run(RunLikeSteps, 80, 25, {"NO_COLOR=1"});
  EXPECT_EQ(0, d.result.exitCode);
  ExpectShows(d.model, d.result.screen, false, "NO_COLOR", true);
  // The one SGR sent is the reset.
  const std::string& out = d.result.output;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_of("ABCDHJKSTXhlmr", at + 2);
    ASSERT_NE(std::string::npos, end);
    if (out[end] == 'm') {
      EXPECT_EQ("\x1b[m", out.substr(at, end - at + 1));
    }
  }
}

// NO_COLOR asks for no colour only when it has a value: set but empty, the colours show.
TEST(ConsoleTerminalTest, EmptyNoColorShowsTheColours) {
  DriverRun d;
  d.Run(RunLikeSteps, 80, 25, {"NO_COLOR="});
  EXPECT_EQ(0, d.result.exitCode);
  ExpectShows(d.model, d.result.screen, true, "NO_COLOR empty", true);
}

TEST(ConsoleTerminalTest, PlainOutputWhenNotSuchATerminal) {
  const std::vector<std::string> steps = {"clear", "color=12", "text=\\r\\nred \\xB3\\x01",
                                          "move=5,4", "text=x   ", "end=2"};
  const std::string finalScreen = "\nred \u2502\u263A\n\n    x\nTWIN Error: 2: File not found.\n";
  struct {
    const char* label;
    int columns, rows;
    std::vector<std::string> env;
  } terminals[] = {{"TERM=dumb", 80, 25, {"TERM=dumb"}},
                   {"no TERM", 80, 25, {"TERM"}},
                   {"79 columns", 79, 25, {}},
                   {"23 rows", 80, 23, {}}};
  for (const auto& t : terminals) {
    TermRun run;
    run.program = TWIN_CONSOLE_DRIVER;
    run.args = steps;
    run.columns = t.columns;
    run.rows = t.rows;
    run.env = t.env;
    TermResult r = RunInTerminal(run);
    EXPECT_EQ(2, r.exitCode) << t.label;
    std::string expected;
    for (char ch : finalScreen) {
      if (ch == '\n') expected += '\r';  // the terminal's own output processing
      expected += ch;
    }
    EXPECT_EQ(expected, r.output) << t.label;
  }
}

TEST(ConsoleTerminalTest, PlainFinalScreenOnAPipe) {
  TempDir dir;
  RunOptions options;
  options.program = TWIN_CONSOLE_DRIVER;
  // RunProgram runs the program with no arguments: the steps come through a wrapper shell.
  WriteFile(dir.File("run.sh"),
            std::string("#!/bin/sh\nexec '") + TWIN_CONSOLE_DRIVER +
                "' clear color=12 'text=\\r\\nred \\xB3\\x01\\e[2J' move=5,4 'text=x   ' "
                "window=1,10,80,20 reports=30 end=2\n");
  ::chmod(dir.File("run.sh").c_str(), 0755);
  options.program = dir.File("run.sh");
  RunResult r = RunProgram(dir.path, options);
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ(std::string::npos, r.output.find('\x1b'));
  std::string expected = "\nred \u2502\u263A\u2190[2J\n\n    x\n\n\n\n\n\n";
  for (int i = 22; i < 30; ++i)
    expected += "! - Ann Example              (123-4567)  -> Bob Sample " + std::to_string(i) +
                std::string(13 - std::to_string(i).size(), ' ') + " (123-4567)\n";
  expected += "\nTWIN Error: 2: File not found.\n";
  EXPECT_EQ(expected, r.output);
}

TEST(ConsoleTerminalTest, ProgramWithoutUserBaseLeavesTheTerminalAsFound) {
  TempDir dir;
  TermRun run = ProgramRun(dir.path);
  TermResult r = RunInTerminal(run);
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.screen.Text().find("TWIN Error: 2: File not found.\n"));
  ExpectTerminalRestored(r);
}

}  // namespace
}  // namespace twin::testing
