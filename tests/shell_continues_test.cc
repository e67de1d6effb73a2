// Where the shell goes on after a run on a real terminal: `twin; echo MARK`, for each kind of end
// (complete, break, failure) on a terminal of 25 rows and one of 24, puts MARK at column 1 of the
// row right below the lowest row that shows the program's text, so that nothing the shell writes
// mixes with the final screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/held_log.h"
#include "harness/shell.h"
#include "harness/vterm_harness.h"
#include "texts/texts.h"

namespace twin::testing {
namespace {

TEST(ShellContinues, BelowTheLowestRowOfTheScreenAtEveryEnd) {
  struct Case {
    const char* name;
    std::vector<UserRow> users;  // none: no user base at all
    int exitCode;
    std::string lowestText;      // the lowest row the program leaves; empty: the footer's
    bool breakInScan;            // Ctrl-C while the run is held in its scan
  };
  const Case cases[] = {
      {"complete", TwoUsersOfOneKey(), 0, "", false},
      {"break", OneKeyUsers(), 255, "", true},
      {"failure", {}, 2, "TWIN Error: 2: File not found.", false},
  };
  for (const int rows : {25, 24}) {
    for (const Case& c : cases) {
      TempDir dir;
      if (!c.users.empty()) WriteUserBase(dir.File("user.bbs"), c.users);
      TermRun run;
      // A shell's own handler for the break, so that it lives on to run the next command.
      run.program = "/bin/sh";
      run.args = {"-c", "trap : INT; " + Quote(TWIN_BINARY) + "; echo \"MARK $?\""};
      run.dir = dir.path;
      run.rows = rows;
      // The log's reader holds the run in its scan, so that the break cannot come after its end.
      std::optional<HeldLog> held;
      if (c.breakInScan) {
        held.emplace(dir.File("twin10ms.log"));
        ASSERT_TRUE(held->Ready());
        TermAction breakInScan;
        breakInScan.afterText = "Users found: 250";
        breakInScan.when = [&held] { return held->Full(); };
        breakInScan.input = "\x03";
        run.actions = {breakInScan};
      }
      const TermResult r = RunInTerminal(run);
      const std::string label = std::string(c.name) + " on " + std::to_string(rows) + " rows";
      const TermSnapshot& s = r.screen;
      int mark = 0;
      for (int row = 1; row <= s.rows; ++row)
        if (s.Row(row).starts_with("MARK")) mark = row;
      ASSERT_GT(mark, 1) << label << "\n" << s.Text();
      EXPECT_EQ("MARK " + std::to_string(c.exitCode), s.Row(mark)) << label << "\n" << s.Text();
      // Right above the shell's line, the lowest row of the final screen (on 24 rows the
      // shell's line end has scrolled the terminal by one).
      if (c.lowestText.empty()) {
        EXPECT_EQ(std::string(42, ' ') + TextTagline(), s.Row(mark - 1)) << label << "\n"
                                                                       << s.Text();
        EXPECT_TRUE(s.Row(mark - 2).starts_with(TextFooterHead())) << label << "\n" << s.Text();
      } else {
        EXPECT_EQ(c.lowestText, s.Row(mark - 1)) << label << "\n" << s.Text();
      }
    }
  }
}

}  // namespace
}  // namespace twin::testing
