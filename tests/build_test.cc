// The build as a packager configures it: the preprocessor flags of the environment reach every
// compile once, whether or not the compiler flags already hold them, and the program is built
// with 64-bit file offsets on every machine.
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

TEST(Build, PreprocessorFlagsFromTheEnvironmentReachEachCompileOnce) {
  TempDir dir;
  // As some packaging tools hand them over: CPPFLAGS also appended to CXXFLAGS, or not.
  const std::string command = "cd " + Quote(dir.path) +
                              " && CPPFLAGS='-DTWIN_PROBE_ONLY_CPP -DTWIN_PROBE_BOTH'"
                              " CXXFLAGS='-O2 -DTWIN_PROBE_BOTH' " +
                              Quote(TWIN_CMAKE) + " -S " + Quote(TWIN_SOURCE_DIR) +
                              " -B out -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
                              " >configure.log 2>&1";
  ASSERT_EQ(0, std::system(command.c_str())) << ReadFile(dir.File("configure.log"));
  const std::string commands = ReadFile(dir.File("out/compile_commands.json"));
  const std::size_t file = commands.find("/src/driver/main.cc\"");
  ASSERT_NE(std::string::npos, file) << commands;
  const std::size_t start = commands.rfind("\"command\"", file);
  ASSERT_NE(std::string::npos, start);
  const std::string main = commands.substr(start, file - start);
  EXPECT_EQ(1u, Count(main, "-DTWIN_PROBE_ONLY_CPP ")) << main;
  EXPECT_EQ(1u, Count(main, "-DTWIN_PROBE_BOTH ")) << main;
  EXPECT_EQ(1u, Count(main, "-D_FILE_OFFSET_BITS=64 ")) << main;
}

}  // namespace
}  // namespace twin::testing
