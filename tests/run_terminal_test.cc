// The whole program on a real terminal: a pseudo-terminal read by libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/screen_check.h"
#include "support/vterm_harness.h"
#include "texts/texts.h"
#include "texts/version.h"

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

TEST(RunOnTerminal, FixedScreenInItsColoursAndTheShellContinuesAtRow20) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}, {"C", "9"}});
  TermRun run;
  run.program = TWIN_BINARY;
  run.dir = dir.path;
  TermResult r = RunInTerminal(run);
  ASSERT_EQ(0, r.exitCode) << r.screen.Text();
  const TermSnapshot& s = r.screen;

  const std::string title = TextTitle(), credit(CreditText());
  EXPECT_EQ(title + " " + VersionText() + " by " + credit, s.Row(2));
  ExpectColors(s, 2, 1, Repeat('f', title.size() + 1) + "99999" + "777" + Repeat('f', credit.size()));
  ExpectColors(s, 3, 1, Repeat('b', TextSubtitle().size()));
  ExpectColors(s, 5, 1, Repeat('3', TextBannerNote().size()));
  EXPECT_EQ(TextUsersLabel() + " 3", s.Row(6));
  ExpectColors(s, 6, 1, Repeat('9', TextUsersLabel().size() + 1) + "e");
  ExpectColors(s, 7, 1, Repeat('7', 79));
  ExpectColors(s, 22, 1, Repeat('1', TextFooterHead().size() + 1) +
                             Repeat('f', TextFooterMid().size() + 1) +
                             Repeat('3', TextFooterTail().size()));
  EXPECT_EQ(std::string(42, ' ') + TextTagline(), s.Row(23));
  ExpectColors(s, 23, 43, Repeat('b', TextTagline().size()));
  EXPECT_EQ(TextClosing5(), s.Row(18));  // the closing block has scrolled up twice
  ExpectColors(s, 18, 1, Repeat('7', TextClosing5().size()));
  EXPECT_EQ("\\", s.Row(1).substr(77));  // what the third and last pass drew
  EXPECT_TRUE(s.cursorVisible);
  EXPECT_EQ(1, s.cursorColumn);
  EXPECT_EQ(20, s.cursorRow);
  EXPECT_TRUE(r.autowrap);
  EXPECT_TRUE(r.fullScrollRegion);
  EXPECT_TRUE(r.modes.c_lflag & ECHO);
}

TEST(RunOnTerminal, BreakDuringALongScanShowsTheReportLinesInTheirColours) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  TermAction ctrlC;
  ctrlC.afterText = "! - USER";
  ctrlC.signal = SIGINT;
  TermRun run;
  run.program = TWIN_BINARY;
  run.dir = dir.path;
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
  EXPECT_TRUE(s.cursorVisible);  // shown again, although the scan had hidden it
  EXPECT_TRUE(r.autowrap);
  EXPECT_TRUE(r.fullScrollRegion);
  EXPECT_TRUE(r.modes.c_lflag & ECHO);
  // The log holds whole lines only, and no run-end line.
  std::string log = ReadFile(dir.File("twin10ms.log"));
  EXPECT_TRUE(log.ends_with("\r\n"));
  EXPECT_EQ(std::string::npos, log.find("\r\n- "));
}

}  // namespace
}  // namespace twin::testing
