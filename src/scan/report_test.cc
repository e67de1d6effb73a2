#include "scan/report.h"

#include <gtest/gtest.h>

#include <string>

namespace twin {
namespace {

TEST(ReportFormat, PadNameWidths) {
  struct Case {
    std::size_t length, width;
  } cases[] = {{0, 24}, {1, 24}, {22, 24}, {23, 23}, {24, 24}, {36, 36}};
  for (const Case& c : cases) {
    std::string name(c.length, 'N');
    std::string printed(PadName(name).View());
    EXPECT_EQ(c.width, printed.size()) << "length " << c.length;
    EXPECT_EQ(name, printed.substr(0, c.length));
    EXPECT_EQ(std::string(c.width - c.length, ' '), printed.substr(c.length));
  }
}

TEST(ReportFormat, FitKeyWidths) {
  struct Case {
    std::string key, printed;
  } cases[] = {
      {"", "        "},
      {"12345", "12345   "},
      {"1234567", "1234567 "},
      {"123-4567", "123-4567"},
      {"123-45 67", "123-45 "},
      {"555-123-45-67", "555-123"},
      {"ABCDEFGHIJKLMNO", "ABCDEFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, FitKey(c.key).View()) << c.key;
}

}  // namespace
}  // namespace twin
