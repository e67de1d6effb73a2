// The whole program on a real terminal: a pseudo-terminal read by libvterm.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/screen_check.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// The colour (PC number) that each column from `column` on must show, one hex digit a column;
// a blank stands for a blank cell, whose colour cannot be seen.
void ExpectColors(const TermSnapshot& t, int row, int column, const std::string& colors) {
  for (std::size_t k = 0; k < colors.size(); ++k) {
    const int c = column + static_cast<int>(k);
    const TermCell& cell = t.At(c, row);
    if (colors[k] == ' ' || cell.glyph == " ") continue;
    const int pc = std::stoi(std::string(1, colors[k]), nullptr, 16);
    EXPECT_EQ(PaletteIndex(pc), cell.fg) << "row " << row << " column " << c << ": " << t.Row(row);
  }
}

std::string Repeat(char color, std::size_t count) { return std::string(count, color); }

TEST(RunOnTerminal, FixedScreenInItsColoursAndTheShellContinuesBelowTheFooter) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  TermRun run = ProgramRun(dir.path);
  TermResult r = RunInTerminal(run);
  ASSERT_EQ(0, r.exitCode) << r.screen.Text();
  const TermSnapshot& s = r.screen;

  // Each row as the terminal shows it, over the colour of each of its characters (the PC
  // colour in hex; a blank cell shows none). The closing block has scrolled up twice, and the
  // spinner shows what the third and last pass drew.
  const struct {
    std::string text, colors;
  } picture[] = {
      {"                                                                             \\",
       "                                                                             7"},
      {TitleRow, "ffff fffffff " + std::string(VersionLength, '9') + " 77 fff ffff ffff"},
      {"Duplicate phone finder for BBS users.",
       "bbbbbbbbb bbbbb bbbbbb bbb bbb bbbbbb"},
      {"", ""},
      {"Reports the user accounts that share one phone.",
       "3333333 333 3333 33333333 3333 33333 333 333333"},
      {"Users found: 3",
       "99999 999999 e"},
      {"-------------------------------------------------------------------------------",
       "7777777777777777777777777777777777777777777777777777777777777777777777777777777"},
      {"", ""},
      {"", ""},
      {HeaderTitle, "7777 7777777 " + std::string(VersionLength, '7') + " 7 777777777 7777777"},
      {"Finds the BBS users with a shared phone",
       "77777 777 777 77777 7777 7 777777 77777"},
      {"TWIN Checker. One phone, one user account",
       "7777 77777777 777 777777 777 7777 7777777"},
      {"Run is done",
       "777 77 7777"},
      {"", ""},
      {"Every user's phone among the first 250 records of user.bbs",
       "77777 777777 77777 77777 777 77777 777 7777777 77 77777777"},
      {"was compared with all.",
       "777 77777777 7777 7777"},
      {"Each match, shown as found, was logged with",
       "7777 777777 77777 77 777777 777 777777 7777"},
      {"the date and time in twin10ms.log, in the current directory.",
       "777 7777 777 7777 77 7777777777777 77 777 7777777 7777777777"},
      {"", ""},
      {"", ""},
      {"", ""},
      {"Each user sharing a phone with another is shown and logged: twin10ms.log",
       "1111 1111 1111111 1 11111 1111 1111111 11 fffff fff 3333333 333333333333"},
      {"                                          One phone, one user account",
       "                                          bbb bbbbbb bbb bbbb bbbbbbb"},
      {"", ""},
      {"", ""},
  };
  ASSERT_EQ(std::size(picture), static_cast<std::size_t>(s.rows));
  for (int row = 1; row <= s.rows; ++row) {
    EXPECT_EQ(picture[row - 1].text, s.Row(row)) << "row " << row;
    ExpectColors(s, row, 1, picture[row - 1].colors);
  }
  // Drawn on the PC's black, every cell; the end gives the shell its own colours back.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(PaletteIndex(Black), s.At(column, row).bg) << column << "," << row;
  EXPECT_TRUE(r.output.ends_with("\x1b[m\x1b[r\x1b[?7h\x1b[?25h\x1b[24H"));
  EXPECT_EQ(1, s.cursorColumn);
  EXPECT_EQ(24, s.cursorRow);
  ExpectTerminalRestored(r);
}

TEST(RunOnTerminal, BreakDuringALongScanShowsTheReportLinesInTheirColours) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  TermAction ctrlC;
  ctrlC.afterText = "! - USER";
  ctrlC.signal = SIGINT;
  TermRun run = ProgramRun(dir.path);
  run.actions = {ctrlC};
  TermResult r = RunInTerminal(run);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(255, r.exitCode);
  const TermSnapshot& s = r.screen;
  EXPECT_TRUE(ShowsCaretC(s)) << s.Text();
  int checked = 0;
  for (int row = 10; row <= 20; ++row) {
    if (!s.Row(row).starts_with("! - USER ") || s.Row(row).size() != 79) continue;
    ExpectColors(s, row, 1,
                 "c777" + Repeat('f', 24) + "77" + Repeat('5', 8) + "777" + "333" +
                     Repeat('e', 24) + "77" + Repeat('9', 8) + "7");
    ++checked;
  }
  EXPECT_GT(checked, 0) << s.Text();
  ExpectTerminalRestored(r);  // the cursor shown again, although the scan had hidden it
  // The log holds whole lines only, and no run-end line.
  std::string log = ReadFile(dir.File("twin10ms.log"));
  EXPECT_TRUE(log.ends_with("\r\n"));
  EXPECT_EQ(std::string::npos, log.find("\r\n- "));
}

}  // namespace
}  // namespace twin::testing
