// The build's stamp tool as the link step runs it: the program appears under its name only once
// it is linked and stamped; a link or a stamp that fails leaves no program at all, neither the
// one of an earlier build nor an unstamped one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/fixtures.h"
#include "harness/shell.h"

namespace twin::testing {
namespace {

constexpr char Marker[] = "\x7FTWIN-CRC32\x01";

// The built program as the linker leaves it: its stamp's value bytes zero.
std::string UnstampedProgram() {
  std::string bytes = ReadFile(TWIN_BINARY);
  const std::size_t stamp = bytes.find(Marker);
  EXPECT_NE(std::string::npos, stamp);
  if (stamp != std::string::npos) bytes.replace(stamp + sizeof Marker - 1, 8, 8, '\0');
  return bytes;
}

TEST(StampTool, TheProgramAppearsOnlyLinkedAndStamped) {
  const struct {
    const char* what;
    const char* linker;  // shell text run as the link command; "$2" is the file it writes
    bool built;
  } cases[] = {
      {"the link succeeds", "cp linked \"$2\"", true},
      {"the link fails after writing", "cp linked \"$2\"; exit 1", false},
      {"the linked file has no stamp", "printf 'not a program' >\"$2\"", false},
      {"the link is killed", "cp linked \"$2\"; kill -KILL $$", false},
  };
  const std::string unstamped = UnstampedProgram();
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir.File("linked"), unstamped);
    ::chmod(dir.File("linked").c_str(), 0755);
    WriteFile(dir.File("twin"), "the program of an earlier build");
    const std::string command = "cd " + Quote(dir.path) + " && " + Quote(TWIN_STAMP_TOOL) +
                                " --link sh -c " + Quote(c.linker) + " sh -o twin 2>/dev/null";
    EXPECT_EQ(c.built, std::system(command.c_str()) == 0) << c.what;
    EXPECT_EQ(c.built, std::filesystem::exists(dir.File("twin"))) << c.what;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "linked" || name == "twin") << c.what << ": left behind: " << name;
    }
    if (!c.built) continue;
    const std::string check = Quote(TWIN_STAMP_TOOL) + " --check " + Quote(dir.File("twin"));
    EXPECT_EQ(0, std::system(check.c_str())) << c.what;
    RunOptions options;
    options.program = dir.File("twin");
    const RunResult run = RunProgram(dir.path, options);  // no user base: the run itself fails
    EXPECT_EQ(2, run.exitCode) << c.what << "\n" << run.output;
  }
}

}  // namespace
}  // namespace twin::testing
