// The spinner at column 78 of row 1, on a terminal: one step per record compared, through
// "/", "-", "\", "│" and round again, drawn in light grey on black whatever the passes before it
// reported (a report leaves its own colours behind it); and the separator's light grey after
// the large-base notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/screen_check.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

TEST(Spinner, TurnsOncePerRecordInLightGrey) {
  const struct {
    const char* name;
    std::vector<UserRow> users;
    const char* glyph;  // the spinner as the last pass left it
  } cases[] = {
      {"one user", {{"A", "1"}}, "/"},
      {"two users, no match", {{"A", "1"}, {"B", "2"}}, "-"},
      {"three users, no match", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, "\\"},
      {"four users, no match", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}, "│"},
      {"five users, no match", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}, "/"},
      {"a match in the pass before the last", {{"A", "1"}, {"B", "2"}, {"C", "2"}, {"D", "4"}}, "│"},
      {"a match in the last pass", {{"A", "1"}, {"B", "2"}, {"C", "1"}}, "\\"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), c.users);
    TermRun run = ProgramRun(dir.path);
    const TermResult r = RunInTerminal(run);
    ASSERT_EQ(0, r.exitCode) << c.name;
    const TermCell& spinner = r.screen.At(78, 1);
    EXPECT_EQ(c.glyph, spinner.glyph) << c.name;
    EXPECT_EQ(PaletteIndex(LightGray), spinner.fg) << c.name;
    EXPECT_EQ(PaletteIndex(Black), spinner.bg) << c.name;
  }
}

// The separator below the count is light grey also when the large-base notice, in its own
// colours, comes before it.
TEST(Spinner, TheSeparatorIsLightGreyAfterTheLargeBaseNotice) {
  TempDir dir;
  std::vector<UserRow> users;
  for (int k = 0; k < 300; ++k) users.push_back({"USER " + std::to_string(k), std::to_string(k)});
  WriteUserBase(dir.File("user.bbs"), users);
  TermRun run = ProgramRun(dir.path);
  const TermResult r = RunInTerminal(run);
  ASSERT_EQ(0, r.exitCode);
  int separators = 0;
  for (int row = 1; row <= 9; ++row) {
    if (r.screen.Row(row) != std::string(79, '-')) continue;
    ++separators;
    for (int column = 1; column <= 79; ++column)
      ASSERT_EQ(PaletteIndex(LightGray), r.screen.At(column, row).fg) << column << "," << row;
  }
  EXPECT_EQ(1, separators) << r.screen.Text();
}

}  // namespace
}  // namespace twin::testing
