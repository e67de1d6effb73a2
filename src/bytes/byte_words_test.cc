#include "bytes/byte_words.h"

#include <gtest/gtest.h>

#include <string>

namespace twin {
namespace {

// Every byte value at every place of a word among fillers that lie next to the bounds: the word
// tests answer as the byte tests of its eight bytes do.
TEST(ByteWords, AWordTestAnswersAsItsBytesDo) {
  const unsigned char fillers[] = {0x20, 0x21, 0x7E, 0x80, 0xFF, 0x0E, 0x00};
  const unsigned char bounds[] = {1, 14, 0x20, 0x80};
  for (unsigned char filler : fillers) {
    for (int place = 0; place < 8; ++place) {
      for (int value = 0; value < 256; ++value) {
        unsigned char bytes[8];
        std::memset(bytes, filler, 8);
        bytes[place] = static_cast<unsigned char>(value);
        const std::uint64_t word = LoadWord(bytes);
        auto any = [&](auto test) {
          bool found = false;
          for (unsigned char b : bytes) found = found || test(b);
          return found;
        };
        const std::string what = "byte " + std::to_string(value) + " at " +
                                 std::to_string(place) + " among " + std::to_string(filler);
        for (unsigned char bound : bounds)
          ASSERT_EQ(any([&](unsigned char b) { return b < bound; }), HasByteBelow(word, bound))
              << what << ", below " << int{bound};
        ASSERT_EQ(any([](unsigned char b) { return b == 0x7F; }), HasByte(word, 0x7F)) << what;
        ASSERT_EQ(any([](unsigned char b) { return b < 0x20 || b == 0x7F; }), HasControlByte(word))
            << what;
      }
    }
  }
}

}  // namespace
}  // namespace twin
