/*
 * Builds small compiled terminfo entries in a temporary folder, points TERMINFO at it and checks
 * what DescribedBackColorErase answers for each terminal name. The answer is 1 or 0 where an entry
 * can be read, and -1 where none is found or accepted.
 */
#include "console/tty.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "testkit/files.h"
#include "harness/fixtures.h"

namespace twin {
namespace {

/// A compiled terminfo entry: the header, the names, `booleans` flags with back_color_erase
/// (flag 28) as given.
std::string Entry(int magic, int booleans, bool bce) {
  const std::string names = "test|a test terminal";
  std::string e;
  auto word = [&](int v) {
    // Low byte first, as the format stores its numbers: 0432 is 0x11A and goes out as 1A 01.
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>(v >> 8);
  };
  word(magic);
  // The size counts the closing NUL: 20 characters give 21.
  word(static_cast<int>(names.size()) + 1);
  word(booleans);
  word(0);
  word(0);
  word(0);
  e += names;
  e += '\0';
  // With 20 flags k never reaches 28, so `bce` has no effect.
  for (int k = 0; k < booleans; ++k) e += static_cast<char>(k == 28 && bce ? 1 : 0);
  return e;
}

TEST(TerminalDescription, BackColorEraseAsTheEntrySaysIt) {
  testing::TempDir dir;
  ::mkdir(dir.File("t").c_str(), 0755);
  ::mkdir(dir.File("74").c_str(), 0755);
  testing::WriteFile(dir.File("t/t-bce"), Entry(0432, 36, true));
  testing::WriteFile(dir.File("t/t-nobce"), Entry(01036, 36, false));
  testing::WriteFile(dir.File("t/t-few"), Entry(0432, 20, true));
  testing::WriteFile(dir.File("t/t-junk"), "not a terminfo entry");
  // 74 is the hexadecimal code of 't', the name's first letter.
  testing::WriteFile(dir.File("74/t-hex"), Entry(0432, 36, true));  // the hexadecimal layout
  ::setenv("TERMINFO", dir.path.c_str(), 1);
  ::setenv("TERMINFO_DIRS", "", 1);
  const struct {
    const char* term;
    int described;
  } cases[] = {{"t-bce", 1},   {"t-nobce", 0}, {"t-few", 0},      {"t-junk", -1},
               {"t-hex", 1},   {"t-none", -1}, {"../t/t-bce", -1}, {"", -1}};
  for (const auto& c : cases) {
    // The system's folders are looked in too: names they do not hold.
    EXPECT_EQ(c.described, DescribedBackColorErase(c.term)) << c.term;
  }
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
}

}  // namespace
}  // namespace twin
