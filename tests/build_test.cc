// The build as a packager configures it: the preprocessor flags of the environment reach every
// compile once, whether or not the compiler flags already hold them, and the program is built
// with 64-bit file offsets on every machine, fortified at the level the compiler supports unless
// the flags choose their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/fixtures.h"
#include "harness/shell.h"

namespace twin::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

/// The command that compiles src/driver/main.cc, configured in `dir` with the environment `env`.
std::string MainCompileCommand(const TempDir& dir, const std::string& env) {
  const std::string command = "cd " + Quote(dir.path) + " && " + env + " " + Quote(TWIN_CMAKE) +
                              " -S " + Quote(TWIN_SOURCE_DIR) +
                              " -B out -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
                              " >configure.log 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << ReadFile(dir.File("configure.log"));
  const std::string commands = ReadFile(dir.File("out/compile_commands.json"));
  const std::size_t file = commands.find("/src/driver/main.cc\"");
  EXPECT_NE(std::string::npos, file) << commands;
  const std::size_t start = commands.rfind("\"command\"", file);
  if (file == std::string::npos || start == std::string::npos) return "";
  return commands.substr(start, file - start);
}

TEST(Build, PreprocessorFlagsFromTheEnvironmentReachEachCompileOnce) {
  TempDir dir;
  // As some packaging tools hand them over: CPPFLAGS also appended to CXXFLAGS, or not.
  const std::string main = MainCompileCommand(
      dir, "CPPFLAGS='-DTWIN_PROBE_ONLY_CPP -DTWIN_PROBE_BOTH' CXXFLAGS='-O2 -DTWIN_PROBE_BOTH'");
  EXPECT_EQ(1u, Count(main, "-DTWIN_PROBE_ONLY_CPP ")) << main;
  EXPECT_EQ(1u, Count(main, "-DTWIN_PROBE_BOTH ")) << main;
  EXPECT_EQ(1u, Count(main, "-D_FILE_OFFSET_BITS=64 ")) << main;
}

// Level 3 checks calls whose sizes are known only at run time; the compilers of Debian 12 have
// it. Flags that name a level of their own keep it, with no second definition.
TEST(Build, FortifiedAtLevelThreeUnlessTheFlagsChooseALevel) {
  const struct {
    const char* env;
    const char* definition;
  } cases[] = {
      {"CPPFLAGS= CXXFLAGS=", "-D_FORTIFY_SOURCE=3 "},
      {"CPPFLAGS=-D_FORTIFY_SOURCE=2 CXXFLAGS=", "-D_FORTIFY_SOURCE=2 "},
      {"CPPFLAGS= CXXFLAGS='-O2 -D_FORTIFY_SOURCE=1'", "-D_FORTIFY_SOURCE=1 "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string main = MainCompileCommand(dir, c.env);
    EXPECT_EQ(1u, Count(main, "-D_FORTIFY_SOURCE=")) << c.env << "\n" << main;
    EXPECT_EQ(1u, Count(main, c.definition)) << c.env << "\n" << main;
  }
}

}  // namespace
}  // namespace twin::testing
