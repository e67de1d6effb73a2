#include "texts/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/fixtures.h"
#include "texts/version.h"

namespace twin {
namespace {

// Slot, getter, the slot's length (the screen layout is built on it), the plain text.
struct TextCase {
  const char* slot;
  std::string (*getter)();
  std::size_t length;
  std::string plain;
};

const TextCase Texts[] = {
    {"TextTitle", TextTitle, 12, "TWIN Checker"},
    {"TextSubtitle", TextSubtitle, 37, "Duplicate phone finder for BBS users."},
    {"TextBannerNote", TextBannerNote, 47, "Reports the user accounts that share one phone."},
    {"TextUsersLabel", TextUsersLabel, 12, "Users found:"},
    {"TextNoticeHead", TextNoticeHead, 41, "Big user base: TWIN checks only the first"},
    {"TextNoticeMid", TextNoticeMid, 3, "250"},
    {"TextNoticeTail", TextNoticeTail, 23, "user records of the BBS"},
    {"TextFooterHead", TextFooterHead, 41, "Each user sharing a phone with another is"},
    {"TextFooterMid", TextFooterMid, 9, "shown and"},
    {"TextFooterTail", TextFooterTail, 20, "logged: twin10ms.log"},
    // 37 while each part of the version has one digit.
    {"TextHeader1", TextHeader1, 33 + VersionLength, twin::testing::HeaderTitle},
    {"TextHeader2", TextHeader2, 39, "Finds the BBS users with a shared phone"},
    {"TextTagline", TextTagline, 27, "One phone, one user account"},
    {"TextSeparator", TextSeparator, 79,
     "-------------------------------------------------------------------------------"},
    {"TextRunStart", TextRunStart, 46, "Run started: checking user.bbs for duplicates."},
    {"TextFoundLabel", TextFoundLabel, 40, "Scan finished, the number of matches is:"},
    {"TextRunEnd", TextRunEnd, 44, "Run ended, all pairs of users were compared."},
    {"TextClosingLead", TextClosingLead, 12, "TWIN Checker"},
    {"TextClosing1", TextClosing1, 11, "Run is done"},
    {"TextClosing2", TextClosing2, 58, "Every user's phone among the first 250 records of user.bbs"},
    {"TextClosing3", TextClosing3, 22, "was compared with all."},
    {"TextClosing4", TextClosing4, 43, "Each match, shown as found, was logged with"},
    {"TextClosing5", TextClosing5, 60, "the date and time in twin10ms.log, in the current directory."},
};

TEST(TextStore, EveryGetterRestoresItsTextExactly) {
  for (const TextCase& text : Texts) {
    std::string restored = text.getter();
    EXPECT_EQ(text.length, restored.size()) << text.slot;
    EXPECT_EQ(text.plain, restored) << text.slot;
  }
  // Each restore starts from the seed again: the same texts come back in the reverse order.
  for (std::size_t i = std::size(Texts); i-- > 0;)
    EXPECT_EQ(Texts[i].plain, Texts[i].getter()) << Texts[i].slot << " called again";
}

TEST(TextStore, UnscrambleOfNoBytesChangesNothing) {
  unsigned char buffer[4] = {0x00, 0x7F, 0xFE, 0xFF};
  Unscramble(buffer, 0);
  EXPECT_EQ(0x00, buffer[0]);
  EXPECT_EQ(0x7F, buffer[1]);
  EXPECT_EQ(0xFE, buffer[2]);
  EXPECT_EQ(0xFF, buffer[3]);
}

TEST(TextStore, NoPlainTextIsInTheProgram) {
  // The core library is checked too: it holds the text store whether or not the program's
  // code calls it yet.
  for (const char* file : {TWIN_BINARY, TWIN_CORE_LIBRARY}) {
    std::string bytes = twin::testing::ReadFile(file);
    ASSERT_FALSE(bytes.empty()) << file;
    for (const TextCase& text : Texts) {
      // Three bytes such as "250" turn up in any program by chance.
      if (text.plain.size() < 8) continue;
      EXPECT_EQ(std::string::npos, bytes.find(text.plain)) << text.slot << " in " << file;
    }
  }
}

}  // namespace
}  // namespace twin
