/*
 * Checks the checksum, the marker search and the stamp on short strings built in memory. The
 * search and write tests share one marker. The last test writes at the offset the search returned,
 * then checks again after each single-byte change.
 */
#include "driver/program_stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace twin {
namespace {

std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

const std::string MarkerText(TWIN_STAMP_MARKER, StampMarkerSize);

std::size_t Find(const std::string& file) {
  return FindStamp(Bytes(file), Bytes(MarkerText).first<StampMarkerSize>());
}

TEST(Crc32, StandardCheckValueAndContinuation) {
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("123456789")));
  EXPECT_EQ(0x414FA339u, Crc32(Bytes("The quick brown fox jumps over the lazy dog")));
  // Crc32 inverts its argument on entry and its result on exit, so passing a finished CRC back in
  // undoes the last inversion.
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("6789"), Crc32(Bytes("12345"))));
  EXPECT_EQ(0u, Crc32({}));
}

TEST(FindStamp, OnlyASingleWholeStampCounts) {
  const std::string value(8, '\0');
  struct Case {
    std::string file;
    std::size_t offset;
  } cases[] = {
      {"abc" + MarkerText + value + "xyz", 3},
      {MarkerText + value, 0},
      {"abc", NoStamp},
      {"abc" + MarkerText + "1234567", NoStamp},  // value cut off by the end of the file
      {MarkerText + value + MarkerText + value, NoStamp},
      {MarkerText.substr(0, 11) + "!" + value, NoStamp},
  };
  for (const Case& c : cases) EXPECT_EQ(c.offset, Find(c.file)) << c.file.size();
}

TEST(WriteStamp, StampHoldsUntilAnyByteChanges) {
  std::string file = "head" + MarkerText + std::string(8, '\0') + "tail";
  std::size_t stamp = Find(file);
  ASSERT_EQ(4u, stamp);
  // Eight zeros fail whatever the checksum is: a stored CRC of 0 needs the complement 0xFFFFFFFF.
  EXPECT_FALSE(StampMatches(Bytes(file), stamp)) << "an unstamped file must not pass";
  WriteStamp({reinterpret_cast<unsigned char*>(file.data()), file.size()}, stamp);
  EXPECT_TRUE(StampMatches(Bytes(file), stamp));
  // The offset is kept rather than searched for again, so a flip inside the marker has to show up
  // in the checksum.
  for (std::size_t i = 0; i < file.size(); ++i) {
    std::string changed = file;
    changed[i] = static_cast<char>(changed[i] ^ 0x40);
    EXPECT_FALSE(StampMatches(Bytes(changed), stamp)) << "byte " << i;
  }
}

}  // namespace
}  // namespace twin
