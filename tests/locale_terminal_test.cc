// The whole program on a terminal under different locales: UTF-8 glyphs only where the locale
// names UTF-8, else 7-bit bytes only, since a terminal that is not in UTF-8 mode reads the
// continuation bytes 0x80-0x9F of a UTF-8 glyph as C1 controls (0x9B is CSI).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/terminal_bytes.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// Users who all share one key, so that the scan reports their names for long enough to be
// broken into. Each name starts with CP866 letters whose UTF-8 forms hold 0x8B and 0x9B, then
// box drawing, a shade, a block and a blank cell; the rest of each name runs on through the
// other byte values, user after user (leaving out the four that act on the screen: BEL, BS, LF
// and CR).
const std::string HostileName = "A\x8B\x9B\xCD\xB3\xC5\xB1\xDB\xFFZ";
constexpr std::size_t npos = std::string::npos;

// A run broken by Ctrl-C once a report line shows, so that the report lines stay on the screen.
TermResult RunWithEnvironment(const TempDir& dir, const std::vector<std::string>& env) {
  std::vector<UserRow> rows;
  int next = 0x80;
  for (int i = 0; i < 250; ++i) {
    std::string name = HostileName;
    while (name.size() < 36) {
      next = next % 255 + 1;  // 1 to 255
      if (next != 7 && next != 8 && next != 10 && next != 13) name += static_cast<char>(next);
    }
    rows.push_back({name, "123-4567"});
  }
  WriteUserBase(dir.File("user.bbs"), rows);
  TermAction ctrlC;
  ctrlC.afterText = "! - A";
  ctrlC.signal = SIGINT;
  TermRun run = ProgramRun(dir.path);
  run.env = env;
  run.actions = {ctrlC};
  return RunInTerminal(run);
}

// The first screen row that shows a report line.
std::string ReportRow(const TermSnapshot& s) {
  for (int row = 1; row <= s.rows; ++row) {
    const std::string text = s.Row(row);
    if (text.starts_with("! - A")) return text;
  }
  return "";
}

TEST(LocaleOnTerminal, SevenBitBytesOnlyWhereTheLocaleDoesNotNameUtf8) {
  // The harness's own environment has LANG=C.UTF-8; each case changes it.
  const struct {
    std::vector<std::string> env;
    bool utf8;
  } cases[] = {
      {{"LANG=C"}, false},
      {{"LANG=POSIX"}, false},
      {{"LANG"}, false},                       // no locale variable at all
      {{"LC_ALL=C"}, false},                   // LC_ALL comes before LANG
      {{"LC_CTYPE=ru_RU.CP866"}, false},       // and LC_CTYPE too
      {{"LANG=ru_RU.KOI8-R"}, false},
      {{"LANG=C", "LC_ALL=en_US.UTF-8"}, true},
      {{"LANG=C", "LC_ALL=", "LC_CTYPE=de_DE.utf8"}, true},  // an empty LC_ALL is not in force
      {{}, true},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.env);
    TempDir dir;
    const TermResult r = RunWithEnvironment(dir, c.env);
    ASSERT_FALSE(r.timedOut) << label;
    ASSERT_EQ(255, r.exitCode) << label << "\n" << r.screen.Text();
    EXPECT_EQ(npos, ForeignByte(r.output)) << label;
    const std::string report = ReportRow(r.screen);
    if (c.utf8) {
      EXPECT_TRUE(report.starts_with("! - A\u041B\u042B\u2550\u2502\u253C\u2592\u2588\u00A0Z"))
          << label << ": " << report << "\n" << r.screen.Text();
      continue;
    }
    for (std::size_t k = 0; k < r.output.size(); ++k)
      ASSERT_LT(static_cast<unsigned char>(r.output[k]), 0x80)
          << label << " at " << k << ": " << ::testing::PrintToString(r.output.substr(k, 16));
    EXPECT_TRUE(report.starts_with("! - A?\?-|+## Z"))
        << label << ": " << report << "\n" << r.screen.Text();
  }
}

// A terminal the colour screen does not take (too narrow, or TERM=dumb) gets the plain final
// screen, by the same charset rule: names whose UTF-8 forms hold 0x8B, 0x8D and 0x9B reach a
// terminal that does not speak UTF-8 as 7-bit stand-ins. A break after the first match line
// leaves that line on the final screen.
TEST(LocaleOnTerminal, PlainFinalScreenFollowsTheCharsetRule) {
  const struct {
    std::vector<std::string> env;
    int columns;
    bool utf8;
  } cases[] = {
      {{"LC_ALL=C"}, 79, false},
      {{"LANG=C", "TERM=dumb"}, 80, false},
      {{"LANG=C", "TERM"}, 80, false},
      {{}, 79, true},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.env) + " " + std::to_string(c.columns);
    TempDir dir;
    WriteUserBase(dir.File("user.bbs"), {{"A\x8B" "2J\x8D\x9B" "1m", "123-4567"}, {"B", "1234567"}});
    TermRun run = ProgramRun(dir.path);
    run.env = c.env;
    run.env.insert(run.env.end(), {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY,
                                   "TWIN_TEST_RAISE=write:! 1 " + std::to_string(SIGINT),
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
    run.columns = c.columns;
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << label;
    ASSERT_EQ(255, r.exitCode) << label << "\n" << r.screen.Text();
    EXPECT_EQ(npos, r.output.find('\x1b')) << label;
    const std::string shown = c.utf8 ? "A\u041B2J\u041D\u042B1m" : "A?2J?\x3F" "1m";
    EXPECT_NE(npos, r.screen.Text().find(shown)) << label << "\n" << r.screen.Text();
    if (c.utf8) continue;
    for (std::size_t k = 0; k < r.output.size(); ++k)
      ASSERT_LT(static_cast<unsigned char>(r.output[k]), 0x80)
          << label << " at " << k << ": " << ::testing::PrintToString(r.output.substr(k, 16));
  }
}

}  // namespace
}  // namespace twin::testing
