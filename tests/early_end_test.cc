// A run that ends on a terminal before it has cleared the screen (a damaged program file, a
// signal right after the terminal was taken) leaves the shell's text where it was and writes
// its own below it, as plain lines from where the cursor stood: no cursor addressing, no erase.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "harness/fixtures.h"
#include "harness/terminal_restored.h"
#include "harness/vterm_harness.h"

namespace twin::testing {
namespace {

// A copy of the built program with one byte of a message text changed: the start-up check finds
// it damaged (217) before anything is drawn.
std::string DamagedCopy(const TempDir& dir) {
  std::string bytes = ReadFile(TWIN_BINARY);
  const std::size_t at = bytes.find("Disk is write-protected.");
  if (at != std::string::npos) bytes[at + 5] = static_cast<char>(bytes[at + 5] ^ 0x01);
  const std::string path = dir.File("twin-damaged");
  WriteFile(path, bytes);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Whether `output` holds a control sequence that moves the cursor, erases or sets the scroll
// region: CSI, parameters of digits and ';', then H, f, J, K or r.
bool AddressesTheScreen(std::string_view output) {
  for (std::size_t at = output.find("\x1b["); at != std::string_view::npos;
       at = output.find("\x1b[", at + 1)) {
    const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
    if (end != std::string_view::npos && std::string_view("HfJKr").find(output[end]) != output.npos)
      return true;
  }
  return false;
}

TEST(EarlyEnd, WritesBelowTheShellsTextAndLeavesItIntact) {
  TempDir dir;
  WriteUserBase(dir.File("user.bbs"), {{"A", "1234567"}, {"B", "123-4567"}});
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> env;
    int exitCode, signal;
    std::vector<std::string> below;  // the rows under the shell's two
  } cases[] = {
      {"damaged program file", DamagedCopy(dir), {}, 217, 0,
       {"", "TWIN Error: 217: Program file is damaged."}},
      {"SIGTERM once the terminal is taken", TWIN_BINARY,
       {std::string("LD_PRELOAD=") + TWIN_RAISE_LIBRARY, "TWIN_TEST_RAISE=tcsetattr 1 15",
        "ASAN_OPTIONS=verify_asan_link_order=0"},
       -1, SIGTERM, {}},
  };
  for (const Case& c : cases) {
    TermRun run;
    run.program = "/bin/sh";
    run.args = {"-c", "printf 'old text\\nmore old lines\\n'; exec \"$0\"", c.program};
    run.env = c.env;
    run.dir = dir.path;
    const TermResult r = RunInTerminal(run);
    ASSERT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(c.exitCode, r.exitCode) << c.name;
    EXPECT_EQ(c.signal, r.signal) << c.name;
    const TermSnapshot& s = r.screen;
    EXPECT_EQ("old text", s.Row(1)) << c.name << "\n" << s.Text();
    EXPECT_EQ("more old lines", s.Row(2)) << c.name << "\n" << s.Text();
    for (std::size_t k = 0; k < c.below.size(); ++k)
      EXPECT_EQ(c.below[k], s.Row(3 + static_cast<int>(k))) << c.name << "\n" << s.Text();
    for (int row = 3 + static_cast<int>(c.below.size()); row <= s.rows; ++row)
      EXPECT_EQ("", s.Row(row)) << c.name << " row " << row << "\n" << s.Text();
    // The shell's prompt comes on the line after the program's last.
    EXPECT_EQ(1, s.cursorColumn) << c.name;
    EXPECT_EQ(3 + static_cast<int>(c.below.size()), s.cursorRow) << c.name;
    ExpectTerminalRestored(r, c.name);
    // No cursor move, erase or scroll region in what the program wrote.
    EXPECT_FALSE(AddressesTheScreen(r.output)) << c.name;
  }
}

}  // namespace
}  // namespace twin::testing
