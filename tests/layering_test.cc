// The layering of the rooms is held by the build: the tree as it stands passes the include
// check, and a copy of it with one stray include of each kind fails it, naming the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/fixtures.h"
#include "harness/shell.h"

namespace twin::testing {
namespace {

// Runs the include check on `tree`; its exit status, with what it said in `said`.
int CheckIncludes(const std::string& tree, const std::string& log, std::string& said) {
  const std::string command = "sh " + Quote(std::string(TWIN_SOURCE_DIR) + "/scripts/check-includes") +
                              " " + Quote(tree) + " >" + Quote(log) + " 2>&1";
  const int status = std::system(command.c_str());
  said = ReadFile(log);
  return status;
}

TEST(Layering, TheTreePassesTheIncludeCheck) {
  TempDir dir;
  std::string said;
  EXPECT_EQ(0, CheckIncludes(TWIN_SOURCE_DIR, dir.File("check.log"), said)) << said;
}

TEST(Layering, AStrayIncludeFailsTheCheck) {
  struct Case {
    const char* file;
    const char* line;
    const char* named;
  } cases[] = {
      {"src/userbase/phone_key.cc", "#include \"scan/scan.h\"", "src/userbase/phone_key.cc"},
      {"src/fileio/checked_io.cc", "#include \"console/console.h\"", "src/fileio/checked_io.cc"},
      {"src/scan/report.h", "#include \"console/cell_line_writer.h\"", "src/scan/report.h"},
      {"tests/run_test.cc", "#include \"fileio/waiting_steps.h\"", "tests/run_test.cc"},
      {"src/extra/extra.h", "#pragma once", "src/extra is not a declared room"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = c.file;
    const std::string copy = "cp -R " + Quote(std::string(TWIN_SOURCE_DIR) + "/src") + " " +
                             Quote(std::string(TWIN_SOURCE_DIR) + "/tests") + " " +
                             Quote(dir.path) + " && mkdir -p " +
                             Quote(dir.File(file.substr(0, file.rfind('/')))) +
                             " && printf '%s\\n' " + Quote(c.line) + " >>" + Quote(dir.File(file));
    ASSERT_EQ(0, std::system(copy.c_str())) << c.file;
    std::string said;
    EXPECT_NE(0, CheckIncludes(dir.path, dir.File("check.log"), said)) << c.file;
    EXPECT_NE(std::string::npos, said.find(c.named)) << c.file << ": " << said;
  }
}

}  // namespace
}  // namespace twin::testing
