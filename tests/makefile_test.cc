// The Makefile as a newcomer and a packager use it: `make help` lists every target, `make test`
// is `make check`, `make distclean` leaves the tree as checked out, and an install or uninstall
// where this user cannot write says to use sudo before it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "harness/fixtures.h"
#include "harness/shell.h"

namespace twin::testing {
namespace {

const std::string Source = TWIN_SOURCE_DIR;

/// What `command` writes on standard output and standard error, and its exit status.
struct Shell {
  int status;
  std::string output;
};

Shell RunShell(const std::string& command) {
  TempDir dir;
  const std::string run = command + " >" + Quote(dir.File("out")) + " 2>&1";
  const int status = std::system(run.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.File("out"))};
}

// Every rule of the Makefile and every name it declares phony has its line in `make help`.
TEST(Makefile, HelpListsEveryTargetOnALineOfItsOwn) {
  std::set<std::string> targets;
  std::istringstream makefile(ReadFile(Source + "/Makefile"));
  const std::regex rule("^([A-Za-z0-9_.-]+):([^=].*)?$");
  std::string line, phony;
  for (bool continued = false; std::getline(makefile, line);) {
    std::smatch m;
    if (line.starts_with(".PHONY:") || continued) {
      phony += " " + line.substr(line.starts_with(".PHONY:") ? 7 : 0);
      continued = line.ends_with("\\");
    } else if (std::regex_match(line, m, rule) && !m[1].str().starts_with(".")) {
      targets.insert(m[1]);
    }
  }
  std::istringstream names(phony);
  for (std::string name; names >> name;)
    if (name != "\\") targets.insert(name);
  ASSERT_TRUE(targets.count("check") && targets.count("help")) << phony;

  const Shell help = RunShell("make -s -C " + Quote(Source) + " help");
  ASSERT_EQ(0, help.status) << help.output;
  for (const std::string& target : targets) {
    const std::regex listed("(^|\\n)  " + target + " +[^ \\n][^\\n]*\\n");
    EXPECT_TRUE(std::regex_search(help.output, listed))
        << "make help does not list " << target << ": give its rule line a \"## \" text\n"
        << help.output;
  }
}

TEST(Makefile, TestIsCheck) {
  const Shell test = RunShell("make -n -C " + Quote(Source) + " test");
  const Shell check = RunShell("make -n -C " + Quote(Source) + " check");
  EXPECT_EQ(0, test.status) << test.output;
  EXPECT_EQ(check.output, test.output);
}

// Run on a copy of the Makefile: every build folder of the tree goes, whatever its name.
TEST(Makefile, DistcleanLeavesTheTreeAsCheckedOut) {
  TempDir tree;
  std::filesystem::copy_file(Source + "/Makefile", tree.File("Makefile"));
  for (const char* folder : {"build/tests", "build-asan", "build-windows", "build-gcc13", "src"})
    std::filesystem::create_directories(tree.File(folder));
  WriteFile(tree.File("build-gcc13/CMakeCache.txt"), "");
  WriteFile(tree.File("src/kept.cc"), "");
  const Shell distclean = RunShell("make -s -C " + Quote(tree.path) + " distclean");
  ASSERT_EQ(0, distclean.status) << distclean.output;
  for (const char* gone : {"build", "build-asan", "build-windows", "build-gcc13"})
    EXPECT_FALSE(std::filesystem::exists(tree.File(gone))) << gone;
  EXPECT_TRUE(std::filesystem::exists(tree.File("src/kept.cc")));
  EXPECT_TRUE(std::filesystem::exists(tree.File("Makefile")));
}

// A prefix that is not this user's: said at once, with what to do, before any build or copy.
TEST(Makefile, InstallWhereTheUserCannotWriteSaysToUseSudo) {
  const Unprivileged user = AsUnprivilegedUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  TempDir tree(user.tempBase);
  std::filesystem::copy_file(Source + "/Makefile", tree.File("Makefile"));
  std::filesystem::create_directory(tree.File("scripts"));
  std::filesystem::copy_file(Source + "/scripts/need-write", tree.File("scripts/need-write"));
  std::filesystem::create_directories(tree.File("prefix/bin"));
  for (const char* folder : {"", "/scripts", "/prefix", "/prefix/bin"})
    ::chmod((tree.path + folder).c_str(), 0555);  // another user's, or not writable by this one
  for (const char* target : {"install", "uninstall"}) {
    RunOptions options;
    options.runAsUid = user.uid;
    options.program = "/bin/sh";
    options.args = {"-c", std::string("make -s ") + target + " PREFIX=" + tree.File("prefix") +
                              " BUILD=" + tree.File("no-build")};
    const RunResult run = RunProgram(tree.path, options);
    EXPECT_NE(0, run.exitCode) << target;
    EXPECT_NE(std::string::npos, run.errors.find("run 'sudo make " + std::string(target) + "'"))
        << target << "\n" << run.errors;
    EXPECT_EQ(std::string::npos, run.errors.find("Permission denied")) << target << "\n" << run.errors;
    EXPECT_FALSE(std::filesystem::exists(tree.File("no-build"))) << target << " began a build";
  }
  for (const char* folder : {"", "/scripts", "/prefix", "/prefix/bin"})
    ::chmod((tree.path + folder).c_str(), 0755);
}

}  // namespace
}  // namespace twin::testing
