// The fixed texts exist in the program only in scrambled form. Stored byte k of a text is
// (plain byte k + d_k) mod 256, where d_1, d_2, ... are the draws with range 255 of ProgramRandom
// seeded with TextStoreSeed; every text starts again from the seed. The stored arrays are
// computed from the plain literals at compile time (consteval), so no plain text is ever
// emitted; the program itself holds only the restoring direction, Unscramble. The log header's
// first line is spliced together with the project's version before it is scrambled.
#include "texts/texts.h"

#include <array>
#include <cstddef>

#include "texts/version.h"

namespace twin {
namespace {

constexpr std::uint32_t TextStoreSeed = 0x7E1A2C35u;

/// The program's pseudo-random generator: one 32-bit state, a linear congruential step.
struct ProgramRandom {
  std::uint32_t state = 0;
};

constexpr void Seed(ProgramRandom& random, std::uint32_t seed) { random.state = seed; }

/// Advances the state, then scales its high 16 bits to 0..range-1.
constexpr std::uint16_t Draw(ProgramRandom& random, std::uint16_t range) {
  random.state = random.state * 1664525u + 1013904223u;
  return static_cast<std::uint16_t>(((random.state >> 16) * range) >> 16);
}

// The run's generator. The text store is its only user, and seeds it at every restore.
ProgramRandom programRandom;

// Deliberately not constexpr: reaching it while scrambling makes a bad text a build error.
void StoredTextMustBePrintableAscii() {}

template <std::size_t N>
consteval std::array<unsigned char, N> ScrambleBytes(const std::array<char, N>& plain) {
  static_assert(N <= 255, "a text holds at most 255 bytes");
  ProgramRandom random;
  Seed(random, TextStoreSeed);
  std::array<unsigned char, N> stored{};
  for (std::size_t k = 0; k < N; ++k) {
    auto plainByte = static_cast<unsigned char>(plain[k]);
    if (plainByte < 0x20 || plainByte > 0x7E) StoredTextMustBePrintableAscii();
    stored[k] = static_cast<unsigned char>(plainByte + Draw(random, 255));
  }
  return stored;
}

/// The bytes of a literal, without its terminator.
template <std::size_t M>
consteval std::array<char, M - 1> Chars(const char (&literal)[M]) {
  std::array<char, M - 1> chars{};
  for (std::size_t k = 0; k + 1 < M; ++k) chars[k] = literal[k];
  return chars;
}

template <std::size_t A, std::size_t B, std::size_t C>
consteval std::array<char, A + B + C> Join(const std::array<char, A>& a, const std::array<char, B>& b,
                                           const std::array<char, C>& c) {
  std::array<char, A + B + C> joined{};
  std::size_t at = 0;
  for (char ch : a) joined[at++] = ch;
  for (char ch : b) joined[at++] = ch;
  for (char ch : c) joined[at++] = ch;
  return joined;
}

template <std::size_t N, std::size_t M>
consteval std::array<unsigned char, N> Scramble(const char (&plain)[M]) {
  static_assert(M == N + 1, "a text must have exactly the length of its slot");
  return ScrambleBytes(Chars(plain));
}

template <std::size_t N>
std::string Restore(const std::array<unsigned char, N>& stored) {
  unsigned char copy[N];
  // Read through volatile so that the optimiser cannot fold a whole restore into constant
  // plain text inside the program's code.
  const volatile unsigned char* source = stored.data();
  for (std::size_t k = 0; k < N; ++k) copy[k] = source[k];
  Unscramble(copy, static_cast<std::uint8_t>(N));
  return std::string(reinterpret_cast<const char*>(copy), N);
}

constexpr auto StoredTitle = Scramble<12>("TWIN Checker");
constexpr auto StoredSubtitle = Scramble<37>("Duplicate phone finder for BBS users.");
constexpr auto StoredBannerNote = Scramble<47>("Reports the user accounts that share one phone.");
constexpr auto StoredUsersLabel = Scramble<12>("Users found:");
constexpr auto StoredNoticeHead = Scramble<41>("Big user base: TWIN checks only the first");
constexpr auto StoredNoticeMid = Scramble<3>("250");
constexpr auto StoredNoticeTail = Scramble<23>("user records of the BBS");
constexpr auto StoredFooterHead = Scramble<41>("Each user sharing a phone with another is");
constexpr auto StoredFooterMid = Scramble<9>("shown and");
constexpr auto StoredFooterTail = Scramble<20>("logged: twin10ms.log");
// "TWIN Checker 1.00 - duplicate phones.": 37 bytes while each part of the version has one digit.
constexpr auto StoredHeader1 =
    ScrambleBytes(Join(Chars("TWIN Checker "), VersionChars, Chars(" - duplicate phones.")));
static_assert(StoredHeader1.size() <= 79, "the log header's first line is a line of the closing block");
constexpr auto StoredHeader2 = Scramble<39>("Finds the BBS users with a shared phone");
constexpr auto StoredTagline = Scramble<27>("One phone, one user account");
constexpr auto StoredSeparator = Scramble<79>(
    "-------------------------------------------------------------------------------");
constexpr auto StoredRunStart = Scramble<46>("Run started: checking user.bbs for duplicates.");
constexpr auto StoredFoundLabel = Scramble<40>("Scan finished, the number of matches is:");
constexpr auto StoredRunEnd = Scramble<44>("Run ended, all pairs of users were compared.");
constexpr auto StoredClosingLead = Scramble<12>("TWIN Checker");
constexpr auto StoredClosing1 = Scramble<11>("Run is done");
constexpr auto StoredClosing2 =
    Scramble<58>("Every user's phone among the first 250 records of user.bbs");
constexpr auto StoredClosing3 = Scramble<22>("was compared with all.");
constexpr auto StoredClosing4 = Scramble<43>("Each match, shown as found, was logged with");
constexpr auto StoredClosing5 =
    Scramble<60>("the date and time in twin10ms.log, in the current directory.");

}  // namespace

void Unscramble(unsigned char* buffer, std::uint8_t count) {
  Seed(programRandom, TextStoreSeed);
  for (unsigned k = 0; k < count; ++k)
    buffer[k] = static_cast<unsigned char>(buffer[k] - Draw(programRandom, 255));
}

std::string TextTitle() { return Restore(StoredTitle); }
std::string TextSubtitle() { return Restore(StoredSubtitle); }
std::string TextBannerNote() { return Restore(StoredBannerNote); }
std::string TextUsersLabel() { return Restore(StoredUsersLabel); }
std::string TextNoticeHead() { return Restore(StoredNoticeHead); }
std::string TextNoticeMid() { return Restore(StoredNoticeMid); }
std::string TextNoticeTail() { return Restore(StoredNoticeTail); }
std::string TextFooterHead() { return Restore(StoredFooterHead); }
std::string TextFooterMid() { return Restore(StoredFooterMid); }
std::string TextFooterTail() { return Restore(StoredFooterTail); }
std::string TextHeader1() { return Restore(StoredHeader1); }
std::string TextHeader2() { return Restore(StoredHeader2); }
std::string TextTagline() { return Restore(StoredTagline); }
std::string TextSeparator() { return Restore(StoredSeparator); }
std::string TextRunStart() { return Restore(StoredRunStart); }
std::string TextFoundLabel() { return Restore(StoredFoundLabel); }
std::string TextRunEnd() { return Restore(StoredRunEnd); }
std::string TextClosingLead() { return Restore(StoredClosingLead); }
std::string TextClosing1() { return Restore(StoredClosing1); }
std::string TextClosing2() { return Restore(StoredClosing2); }
std::string TextClosing3() { return Restore(StoredClosing3); }
std::string TextClosing4() { return Restore(StoredClosing4); }
std::string TextClosing5() { return Restore(StoredClosing5); }

}  // namespace twin
