// `make install` and cmake --install, plain or stripping, put a program that passes its own check
// and the manual page under the prefix inside DESTDIR; `make uninstall` takes them away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fatal/fatal.h"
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

// After `make clean` the build folder holds no record of the install: `make uninstall` still
// removes what an install under that PREFIX puts in place.
TEST(Install, UninstallAfterCleanRemovesWhatTheInstallPut) {
  TempDir destdir, cleaned;
  const std::string make = "DESTDIR=" + Quote(destdir.path) + " make -s -C " + Quote(TWIN_SOURCE_DIR);
  std::string command = make + " install BUILD=" + Quote(TWIN_BUILD_DIR) + " PREFIX=/usr >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  ASSERT_TRUE(std::filesystem::exists(destdir.File("usr/bin/twin")));
  command = make + " uninstall BUILD=" + Quote(cleaned.path) + " PREFIX=/usr >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destdir.path))
    EXPECT_TRUE(entry.is_directory()) << "left after uninstall: " << entry.path();
}

// The manual as the build fills it in: the program's version and a full date in its title line,
// and nothing that groff or mandoc warns about, not even mandoc's style notes (in the source,
// whose lines are longer by the placeholder, too).
TEST(Install, ManualPageNamesTheVersionAndRendersWithoutWarnings) {
  const std::string manual = ReadFile(TWIN_MANUAL);
  const std::string title = manual.substr(0, manual.find('\n'));
  EXPECT_NE(std::string::npos, title.find(" \"TWIN " + VersionText() + "\" ")) << title;
  const std::string source = std::string(TWIN_SOURCE_DIR) + "/doc/twin.1.in";
  for (const std::string& command :
       {"groff -man -Tutf8 -ww -z " + Quote(TWIN_MANUAL), "mandoc -T lint -W style " + Quote(TWIN_MANUAL),
        "mandoc -T lint -W style " + Quote(source)}) {
    TempDir dir;
    const std::string errors = dir.File("errors");
    const std::string run = command + " >" + Quote(errors) + " 2>&1";
    EXPECT_EQ(0, std::system(run.c_str())) << run << "\n" << ReadFile(errors);
    EXPECT_EQ("", ReadFile(errors)) << command;
  }
}

/// The page as a reader sees it, 80 columns wide: bold and underline taken out, and every run of
/// blanks after a line's indent made one (so that justified text reads as written).
std::string RenderedManual(const std::string& renderer) {
  TempDir dir;
  const std::string text = dir.File("text");
  const std::string command = renderer + " " + Quote(TWIN_MANUAL) + " >" + Quote(text);
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  std::string plain;
  bool indent = true;
  for (char ch : ReadFile(text)) {
    if (ch == '\b') {
      if (!plain.empty()) plain.pop_back();  // an overstrike: the character after it stays
      continue;
    }
    if (ch == ' ' && !indent && plain.back() == ' ') continue;
    if (ch != ' ') indent = ch == '\n';
    plain += ch;
  }
  return plain;
}

// Every exit code stands as an entry of its own in EXIT STATUS, in order: its number at the tag's
// place, its message (where it has one) after it, and no request of the source left as text.
TEST(Install, ManualListsEveryExitCodeAsAnEntry) {
  const int codes[] = {0, 2, 3, 4, 5, 6, 64, 74, 100, 101, 150, 162, 203, 217, 255};
  for (const std::string renderer : {"groff -man -Tascii -rLL=80n -P-cbou", "mandoc -T ascii"}) {
    const std::string page = RenderedManual(renderer);
    const std::size_t section = page.find("\nEXIT STATUS\n");
    ASSERT_NE(std::string::npos, section) << renderer << "\n" << page;
    const std::string exits = page.substr(section, page.find("\nSIGNALS\n", section) - section);
    std::size_t at = 0;
    for (int code : codes) {
      const std::string entry = "\n       " + std::to_string(code) + " " + std::string(FatalMessage(code));
      const std::size_t found = exits.find(entry, at);
      EXPECT_NE(std::string::npos, found) << renderer << ": no entry for " << code << "\n" << exits;
      if (found != std::string::npos) at = found + entry.size();
    }
    for (const char* request : {".TP", ".B ", ".I ", ".PP", ".RS", ".RE", ".br"})
      EXPECT_EQ(std::string::npos, page.find(request)) << renderer << ": " << request << " as text";
  }
}

}  // namespace
}  // namespace twin::testing
