// `make install` and cmake --install, plain or stripping, put a program that passes its own check
// and the manual page under the prefix inside DESTDIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace twin::testing {
namespace {

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// None of the installs stamps the program again: the stamp of the build holds, stripped or not.
TEST(Install, InstalledProgramPassesItsCheckWithAndWithoutStripping) {
  const std::string build = Quote(TWIN_BUILD_DIR);
  const struct {
    const char* what;
    std::string command;  // installs into DESTDIR under the prefix /usr
    bool strips;
  } cases[] = {
      {"cmake --install", Quote(TWIN_CMAKE) + " --install " + build + " --prefix /usr", false},
      {"cmake --install --strip",
       Quote(TWIN_CMAKE) + " --install " + build + " --prefix /usr --strip", true},
      {"make install", "make -s -C " + Quote(TWIN_SOURCE_DIR) + " install BUILD=" + build +
                           " PREFIX=/usr", false},
  };
  const std::uintmax_t built = std::filesystem::file_size(TWIN_BINARY);
  for (const auto& c : cases) {
    TempDir destdir;
    std::string command = "DESTDIR=" + Quote(destdir.path) + " " + c.command + " >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    std::string program = destdir.File("usr/bin/twin");
    ASSERT_TRUE(std::filesystem::exists(program)) << c.what;
    EXPECT_TRUE(std::filesystem::exists(destdir.File("usr/share/man/man1/twin.1"))) << c.what;
    if (c.strips) EXPECT_LT(std::filesystem::file_size(program), built) << c.what << " did not strip";
    else EXPECT_EQ(ReadFile(TWIN_BINARY), ReadFile(program)) << c.what;

    TempDir dir;
    RunOptions options;
    options.program = program;
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(2, run.exitCode) << c.what << "\n" << run.output;
  }
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  TempDir dir;
  std::string errors = dir.File("errors");
  std::string command = "groff -man -Tutf8 -ww -z " +
                        Quote(std::string(TWIN_SOURCE_DIR) + "/doc/twin.1") + " 2>" +
                        Quote(errors);
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  EXPECT_EQ("", ReadFile(errors));
}

}  // namespace
}  // namespace twin::testing
