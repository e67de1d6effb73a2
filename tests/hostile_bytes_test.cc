// Names holding every byte value and phone numbers of any byte but NUL and blank, run on a
// terminal: nothing but printable UTF-8 and the program's own sequences reaches the terminal,
// and the run log shows each control byte of a name or key as "?" and never splits a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/terminal_bytes.h"
#include "testkit/text_lines.h"
#include "harness/vterm_harness.h"
#include "userbase/phone_key.h"

namespace twin::testing {
namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(HostileBytes, TheCheckerRefusesWhatMustNotReachTheTerminal) {
  struct Case {
    std::string bytes;
    bool cancelAllowed;
    std::size_t foreignAt;
  } cases[] = {
      {"USER ONE\r\n\a\b", false, npos},
      {"\x1b[12;5H\x1b[?25l\x1b[97m\x1b[m\x1b[r", false, npos},
      {"\xE2\x94\x82\xD0\x90\xE2\x98\xBA", false, npos},  // glyphs of 179, 0x80 and 0x01
      {"A\x1b]0;title\a", false, 1},                      // OSC
      {"\x1bP1$r\x1b\\", false, 0},                       // DCS
      {"\033c", false, 0},       // a reset, not a CSI
      {"ok\2332J", false, 2},    // a raw C1 byte (CSI)
      {"\302\2332J", false, 0},  // C1 as UTF-8
      {"\xC0\x80", false, 0},    // overlong
      {std::string("A\0B", 3), false, 1},
      {"\x7f", false, 0},
      {"\x0e", false, 0},
      {"\x1b[1", false, 0},              // cut short
      {"\x1b[1\x18\x1b[m", true, npos},  // cut short by a restore
      {"\xE2\x94\x18\x1b[m", true, npos},
      {"\xE2\x94\x18", false, 0},
      {"\x18", false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.foreignAt, ForeignByte(c.bytes, c.cancelAllowed))
        << ::testing::PrintToString(c.bytes);
}

// Twelve users whose name fields hold, between them, every byte value at least once; users 2k and
// 2k+1 share a phone field, so that every run has matches. A phone field is 15 bytes, none of
// them NUL or blank, and starts with none of 7, 0 and "(": no prefix form and no local form
// applies to it, so it is its own key and two users share a key exactly when they share the field.
struct User {
  std::string nameField, phoneField;  // NameSize and PhoneSize raw bytes
};

std::vector<User> HostileUsers(std::mt19937& random) {
  std::vector<unsigned char> pool(256);
  std::iota(pool.begin(), pool.end(), 0);
  std::shuffle(pool.begin(), pool.end(), random);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::size_t next = 0;
  auto nameField = [&] {
    std::string bytes;
    for (std::size_t k = 0; k < NameSize; ++k, ++next)
      bytes += static_cast<char>(next < pool.size() ? pool[next] : anyByte(random));
    return bytes;
  };
  auto phoneField = [&] {
    std::string bytes;
    while (bytes.size() < PhoneSize) {
      const char c = static_cast<char>(anyByte(random));
      if (c == '\0' || c == ' ') continue;
      if (bytes.empty() && (c == '7' || c == '0' || c == '(')) continue;
      bytes += c;
    }
    return bytes;
  };
  std::vector<User> users(12);
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].nameField = nameField();
    users[i].phoneField = i % 2 ? users[i - 1].phoneField : phoneField();
  }
  return users;
}

// How the log must show the names and keys of these users, by the rules its reader relies on:
// the display name is the name field without its NUL bytes; a name shorter than 23 bytes is
// padded with blanks to 24, a longer one stands as it is; a key longer than 8 bytes is cut to
// its first 7; every byte 0-31 and 127 is written as "?", every other byte as it is.
std::string Logged(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) <= 31 || static_cast<unsigned char>(c) == 127) c = '?';
  return text;
}

std::string LoggedName(const User& u) {
  std::string name = u.nameField;
  std::erase(name, '\0');
  if (name.size() < 23) name.resize(24, ' ');
  return Logged(name);
}

std::string LoggedKey(const User& u) { return Logged(u.phoneField.substr(0, 7)); }

TEST(HostileBytes, RandomNamesAndPhonesOfEveryByteValue) {
  std::mt19937 random(866);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<User> users = HostileUsers(random);
    TempDir dir;
    std::vector<UserRow> rows;
    for (const User& u : users) rows.push_back({u.nameField, u.phoneField});
    WriteUserBase(dir.File("user.bbs"), rows);
    TermRun run = ProgramRun(dir.path);
    const TermResult r = RunInTerminal(run);
    const std::string label = "trial " + std::to_string(trial);
    ASSERT_EQ(0, r.exitCode) << label;

    const std::size_t foreign = ForeignByte(r.output);
    EXPECT_EQ(npos, foreign) << label << ": "
                             << ::testing::PrintToString(
                                    r.output.substr(foreign == npos ? 0 : foreign, 16));

    // The log: whole lines only, none with a control byte, one match line per report, in the
    // scan's order, each showing the two names and the two keys.
    const std::string log = ReadFile(dir.File("twin10ms.log"));
    ASSERT_EQ(npos, TornLineAt(log)) << label;
    const std::vector<std::string_view> lines = LogLines(log);
    std::vector<std::string> found;
    for (const std::string_view line : lines) {
      for (char c : line)
        ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << label << ": " << line;
      if (line.starts_with("! ")) found.emplace_back(line.substr(line.find(" Found: ") + 8));
    }
    std::vector<std::string> expected;
    for (const User& outer : users)
      for (const User& inner : users)
        if (&outer != &inner && outer.phoneField == inner.phoneField)
          expected.push_back(LoggedName(outer) + " (" + LoggedKey(inner) + ")  -> " +
                             LoggedName(inner) + " (" + LoggedKey(outer) + ")");
    EXPECT_EQ(expected, found) << label;
    EXPECT_EQ(11 + expected.size(), lines.size()) << label;  // header, events, footer: none split
  }
}

}  // namespace
}  // namespace twin::testing
