// `make install` (cmake --install, plain or stripping) puts a program that passes its own check
// and the manual page under the prefix inside DESTDIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace twin::testing {
namespace {

std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST(Install, InstalledProgramPassesItsCheckWithAndWithoutStripping) {
  std::uintmax_t sizes[2] = {};
  for (bool strip : {false, true}) {
    TempDir destdir;
    std::string command = "DESTDIR=" + Quote(destdir.path) + " " + Quote(TWIN_CMAKE) +
                          " --install " + Quote(TWIN_BUILD_DIR) + " --prefix /usr" +
                          (strip ? " --strip" : "") + " >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    std::string program = destdir.File("usr/bin/twin");
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    EXPECT_TRUE(std::filesystem::exists(destdir.File("usr/share/man/man1/twin.1")));
    sizes[strip] = std::filesystem::file_size(program);

    TempDir dir;
    RunOptions options;
    options.program = program;
    RunResult run = RunProgram(dir.path, options);
    EXPECT_EQ(2, run.exitCode) << (strip ? "stripped\n" : "\n") << run.output;
  }
  EXPECT_LT(sizes[1], sizes[0]) << "the stripping install did not strip";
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
