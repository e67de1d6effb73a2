#include "selfcheck/crc32.h"
#include "selfcheck/elf_layout.h"
#include "selfcheck/stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "harness/small_elf.h"

namespace twin {
namespace {

using testing::MakeElf;
using testing::Put;
using testing::SmallElf;

std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::span<unsigned char> MutableBytes(std::string& text) {
  return {reinterpret_cast<unsigned char*>(text.data()), text.size()};
}

const std::string MarkerText(TWIN_STAMP_MARKER, StampMarkerSize);
const std::string UnstampedValue(8, '\0');

std::size_t Find(const std::string& file, ProgramLayout& layout) {
  if (!ReadProgramLayout(Bytes(file), layout)) return NoStamp - 1;
  return FindStamp(Bytes(file), layout, Bytes(MarkerText).first<StampMarkerSize>());
}

// Stamps the file; false when it has no layout or no single stamp.
bool Stamp(std::string& file) {
  ProgramLayout layout;
  const std::size_t stamp = Find(file, layout);
  if (stamp >= NoStamp - 1) return false;
  WriteStamp(MutableBytes(file), layout, stamp);
  return true;
}

// Whether the file's stamp holds, as the program's start-up check finds it.
bool Passes(const std::string& file) {
  ProgramLayout layout;
  const std::size_t stamp = Find(file, layout);
  return stamp < NoStamp - 1 && StampMatches(Bytes(file), layout, stamp);
}

TEST(Crc32, StandardCheckValueAndContinuation) {
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("123456789")));
  EXPECT_EQ(0x414FA339u, Crc32(Bytes("The quick brown fox jumps over the lazy dog")));
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("6789"), Crc32(Bytes("12345"))));
  EXPECT_EQ(0u, Crc32({}));
}

// Every length from 0 to 300 bytes and a long run, at every alignment of a few: the same CRC as
// the polynomial's definition, one bit at a time.
TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  auto bitwise = [](std::span<const unsigned char> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::string data(70000 + 8, '\0');
  std::uint32_t seed = 12345;
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  for (std::size_t align = 0; align < 8; align += 3) {
    const std::span<const unsigned char> all = Bytes(data).subspan(align);
    for (std::size_t size = 0; size <= 300; ++size)
      ASSERT_EQ(bitwise(all.first(size)), Crc32(all.first(size))) << size << " at " << align;
    EXPECT_EQ(bitwise(all.first(70000)), Crc32(all.first(70000))) << align;
    EXPECT_EQ(bitwise(all.first(70000)), Crc32(all.subspan(1000, 69000), Crc32(all.first(1000))));
  }
}

TEST(ReadProgramLayout, CoversTheHeadersAndTheLoadedSegmentsOnly) {
  for (bool elf64 : {true, false}) {
    const SmallElf e = MakeElf(elf64, false);
    ProgramLayout layout;
    ASSERT_TRUE(ReadProgramLayout(Bytes(e.file), layout)) << elf64;
    ASSERT_EQ(1u, layout.loaded.size());
    EXPECT_EQ(e.segment, layout.loaded[0].offset);
    EXPECT_EQ(e.segmentSize, layout.loaded[0].size);
    ASSERT_EQ(3u, layout.covered.size());
    EXPECT_EQ(0u, layout.covered[0].offset);
    EXPECT_EQ(e.table, layout.covered[0].size);
    EXPECT_EQ(e.table, layout.covered[1].offset);
    EXPECT_EQ(e.segment - e.table, layout.covered[1].size);
  }
}

TEST(ReadProgramLayout, NoWholeElfFileHasNoLayout) {
  const SmallElf e = MakeElf(true, false);
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"empty", [](std::string& f) { f.clear(); }},
      {"no ELF identification", [](std::string& f) { f[1] = 'X'; }},
      {"unknown class", [](std::string& f) { f[4] = 3; }},
      {"unknown byte order", [](std::string& f) { f[5] = 0; }},
      {"header cut short", [](std::string& f) { f.resize(40); }},
      {"program headers past the end", [&](std::string& f) { Put(f, 0x20, 8, f.size() - 60, false); }},
      {"program headers smaller than an entry", [](std::string& f) { Put(f, 0x36, 2, 40, false); }},
      {"segment past the end", [&](std::string& f) { Put(f, e.table + 32, 8, f.size(), false); }},
      {"segment offset past the end", [&](std::string& f) { Put(f, e.table + 8, 8, ~0ull, false); }},
      {"no loadable segment", [&](std::string& f) { Put(f, e.table, 4, 6, false); }},
  };
  for (const auto& c : cases) {
    std::string file = e.file;
    c.change(file);
    ProgramLayout layout;
    EXPECT_FALSE(ReadProgramLayout(Bytes(file), layout)) << c.what;
  }
}

TEST(FindStamp, OnlyASingleWholeStampInALoadedSegmentCounts) {
  const SmallElf e = MakeElf(true, false);
  ProgramLayout layout;
  EXPECT_EQ(e.stamp, Find(e.file, layout));

  std::string inUnloaded = e.file;  // the marker moved to bytes no segment loads
  inUnloaded.replace(e.stamp, StampMarkerSize, StampMarkerSize, 'x');
  inUnloaded += MarkerText + UnstampedValue;
  EXPECT_EQ(NoStamp, Find(inUnloaded, layout));

  std::string twice = e.file;  // a second marker in the segment
  twice.replace(e.segment, StampMarkerSize, MarkerText);
  EXPECT_EQ(NoStamp, Find(twice, layout));

  std::string cut = e.file;  // the value bytes run past the segment's end
  Put(cut, e.table + 32, 8, e.stamp + StampMarkerSize + 4 - e.segment, false);
  EXPECT_EQ(NoStamp, Find(cut, layout));
}

// Every class and byte order: the stamp holds until a byte of what runs changes, whatever
// happens to the section-table fields and to the bytes no segment loads.
TEST(WriteStamp, StampHoldsUntilAByteThatRunsChanges) {
  for (bool elf64 : {true, false})
    for (bool big : {false, true}) {
      const std::string label = std::string(elf64 ? "ELF64" : "ELF32") + (big ? " BE" : " LE");
      const SmallElf e = MakeElf(elf64, big);
      EXPECT_FALSE(Passes(e.file)) << label << ": an unstamped file must not pass";
      std::string stamped = e.file;
      ASSERT_TRUE(Stamp(stamped)) << label;
      ASSERT_TRUE(Passes(stamped)) << label;

      const std::size_t word = elf64 ? 8 : 4;
      auto taken = [&](std::size_t i) {
        return (i >= e.shoff && i < e.shoff + word) || (i >= e.shnum && i < e.shnum + 4) ||
               i >= e.unloaded;
      };
      for (std::size_t i = 0; i < stamped.size(); ++i) {
        std::string changed = stamped;
        changed[i] = static_cast<char>(changed[i] ^ 0x40);
        EXPECT_EQ(taken(i), Passes(changed)) << label << ": byte " << i;
      }
      std::string stripped = stamped;  // as strip leaves it: the section table gone
      stripped.resize(e.unloaded);
      Put(stripped, e.shoff, word, 0, big);
      Put(stripped, e.shnum, 2, 0, big);
      Put(stripped, e.shstrndx, 2, 0, big);
      EXPECT_TRUE(Passes(stripped)) << label;
      EXPECT_TRUE(Passes(stamped + "appended debug link")) << label;
    }
}

}  // namespace
}  // namespace twin
