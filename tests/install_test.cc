// `make install` and cmake --install, plain or stripping, put a program that passes its own check
// and the manual page under the prefix inside DESTDIR; `make uninstall` takes them away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/fixtures.h"
#include "harness/shell.h"
#include "texts/version.h"

namespace twin::testing {
namespace {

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

    command = "DESTDIR=" + Quote(destdir.path) + " make -s -C " + Quote(TWIN_SOURCE_DIR) +
              " uninstall BUILD=" + build + " >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destdir.path))
      EXPECT_TRUE(entry.is_directory()) << c.what << ": left after uninstall: " << entry.path();
  }
}

// The manual as the build fills it in: the program's version and a full date in its title line,
// and nothing that groff or mandoc warns about.
TEST(Install, ManualPageNamesTheVersionAndRendersWithoutWarnings) {
  const std::string manual = ReadFile(TWIN_MANUAL);
  const std::string title = manual.substr(0, manual.find('\n'));
  EXPECT_NE(std::string::npos, title.find(" \"TWIN " + VersionText() + "\" ")) << title;
  for (const char* checker : {"groff -man -Tutf8 -ww -z", "mandoc -T lint"}) {
    TempDir dir;
    const std::string errors = dir.File("errors");
    const std::string command =
        std::string(checker) + " " + Quote(TWIN_MANUAL) + " >" + Quote(errors) + " 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << command << "\n" << ReadFile(errors);
    EXPECT_EQ("", ReadFile(errors)) << checker;
  }
}

}  // namespace
}  // namespace twin::testing
