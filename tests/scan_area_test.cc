// The scan area across passes: every pass's reports follow the earlier passes' in the area
// (rows 10-20), scrolling it once it is full, so that a run broken off mid-scan shows its last
// reports in the order the log has them. Only the final screen of a cut run shows the area as
// it stood: a whole run clears it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

constexpr int AreaTop = 10, AreaBottom = 20;

// The lines of the printed final screen, each without its line feed.
std::vector<std::string> ScreenLines(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(ScanArea, EachPassReportsBelowTheEarlierPassesAndTheAreaScrollsWhenFull) {
  TempDir dir;
  // Passes of 1, 1, 2, 2, 2, 3, 3, 3, 3 reports and a user with no match: 20 in all.
  WriteUserBase(dir.File("user.bbs"), {{"ANNA", "111-1111"}, {"BORIS", "1111111"},
                                       {"CYRIL", "222-2222"}, {"DORA", "2222222"},
                                       {"EVA", "222 2222"}, {"FRED", "3333333"},
                                       {"GLEB", "333-3333"}, {"HANS", "3333333"},
                                       {"IVAN", "333-3333"}, {"JAN", "444"}});
  // Breaks in the middle of a pass, where the break lands in the pass's next report.
  for (int n : {3, 5, 7, 9, 10, 12, 13, 16, 19}) {
    const std::string label = "break after match line " + std::to_string(n);
    std::filesystem::remove(dir.File("twin10ms.log"));
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
                   "TWIN_TEST_RAISE=write:! " + std::to_string(n) + " " + std::to_string(SIGINT),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult run = RunProgram(dir.path, options);
    ASSERT_EQ(255, run.exitCode) << label;
    // The reports as the log has them: "Found: " and what follows is the screen's line after
    // its "! - ".
    std::vector<std::string> logged;
    const std::string log = ReadFile(dir.File("twin10ms.log"));
    for (std::string_view line : LogLines(log))
      if (line.starts_with("! ")) logged.emplace_back(line.substr(line.find("Found: ") + 7));
    ASSERT_EQ(static_cast<std::size_t>(n), logged.size()) << label;
    // The area holds the last of them, then the break's "!^C" (the first item of the next
    // report) and its line end, and the line end of the program's end: the last rows the
    // area had room for.
    const std::vector<std::string> screen = ScreenLines(run.output);
    const std::size_t rows = AreaBottom - AreaTop + 1;
    std::vector<std::string> want, got;
    for (const std::string& line : logged) want.push_back("! - " + line);
    want.insert(want.end(), {"!^C", "", ""});
    if (want.size() > rows) want.erase(want.begin(), want.end() - static_cast<long>(rows));
    want.resize(rows);
    for (int row = AreaTop; row <= AreaBottom; ++row)
      got.push_back(row <= static_cast<int>(screen.size()) ? screen[row - 1] : "");
    EXPECT_EQ(want, got) << label << "\n" << run.output;
  }
}

}  // namespace
}  // namespace twin::testing
