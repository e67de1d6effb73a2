// Every line of the run log carries its own reading of the clock: in a run that lasts, the times
// of its match lines go forward with the clock (here a clock a thousand times as fast), never
// back, and the run's last lines are later than its first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

TEST(LogTimes, EachLineHasItsOwnReadingAsTheClockGoesOn) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), OneKeyUsers());
  RunOptions options;
  options.env = {std::string("LD_PRELOAD=") + TWIN_FAKETIME_LIBRARY,
                 "FAKETIME=@2026-03-05 14:07:09 x1000", "TZ=UTC",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  const RunResult run = RunProgram(dir.path, options);
  ASSERT_EQ(0, run.exitCode) << run.errors;
  const std::string log = ReadFile(dir.File("twin10ms.log"));
  std::vector<std::string> times;  // "hh:mm:ss" of each event line, in order
  for (std::string_view line : LogLines(log))
    if (line.size() > 20 && line[1] == ' ' && line.substr(2, 6) == "5 Mar ")
      times.emplace_back(line.substr(8, 8));  // the clock starts at 14:07:09: no day passes
  ASSERT_GT(times.size(), 100u);
  for (std::size_t k = 1; k < times.size(); ++k) ASSERT_LE(times[k - 1], times[k]) << k;
  EXPECT_LT(times.front(), times.back());
}

}  // namespace
}  // namespace twin::testing
