#include <gtest/gtest.h>

#include <string>

#include "scan/scan.h"
#include "texts/texts.h"
#include "texts/version.h"

namespace twin {
namespace {

// The texts that state the version and the scan's limit say what the program does.
TEST(TextStore, VersionAndScanLimitInTheTextsAreTheProgramsOwn) {
  auto word = [](std::string text) { return text.insert(0, 1, ' ') += ' '; };
  EXPECT_EQ(TWIN_VERSION_TEXT, VersionText());  // as the build writes it into the manual
  EXPECT_NE(std::string::npos, TextHeader1().find(word(VersionText()))) << TextHeader1();
  EXPECT_EQ(std::to_string(ScanLimit), TextNoticeMid());
  EXPECT_NE(std::string::npos, TextClosing2().find(word(std::to_string(ScanLimit))))
      << TextClosing2();
}

}  // namespace
}  // namespace twin
