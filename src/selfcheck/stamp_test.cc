/*
 * Tests the CRC, the reading of ELF and PE layouts, the search for the stamp and the stamping
 * itself, on small images built in memory. Find reads a layout and looks for the marker in it;
 * Stamp and Passes build on Find, so a test can stamp an image, change some bytes and see whether
 * the check still holds. Tables of cases apply each change to a fresh copy, so that no case
 * affects the next. ELF images come from MakeElf, PE images from MakePe, whose offsets SmallPe
 * names.
 */
#include "selfcheck/crc32.h"
#include "selfcheck/elf_layout.h"
#include "selfcheck/stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A view and not a copy, so the text must outlive the span. A literal is measured up to its first
// zero byte, which leaves its terminator out.
std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::span<unsigned char> MutableBytes(std::string& text) {
  return {reinterpret_cast<unsigned char*>(text.data()), text.size()};
}

const std::string MarkerText(TWIN_STAMP_MARKER, StampMarkerSize);
const std::string UnstampedValue(8, '\0');

std::size_t Find(const std::string& file, ProgramLayout& layout) {
  // NoStamp - 1 marks a file without a readable layout, so a test that expects NoStamp fails if
  // its image was refused before the search began.
  if (!ReadProgramLayout(Bytes(file), layout)) return NoStamp - 1;
  return FindStamp(Bytes(file), layout, Bytes(MarkerText).first<StampMarkerSize>());
}

// Stamps the file; false when it has no layout or no single stamp.
bool Stamp(std::string& file) {
  ProgramLayout layout;
  const std::size_t stamp = Find(file, layout);
  // Catches both failure values of Find, NoStamp - 1 and NoStamp; WriteStamp would take either as
  // a place in the file.
  if (stamp >= NoStamp - 1) return false;
  WriteStamp(MutableBytes(file), layout, stamp);
  return true;
}

// Whether the file's stamp holds, as the program's start-up check finds it.
bool Passes(const std::string& file) {
  ProgramLayout layout;
  const std::size_t stamp = Find(file, layout);
  // The offset is tested first, because StampMatches takes a subspan at it without a check of its
  // own.
  return stamp < NoStamp - 1 && StampMatches(Bytes(file), layout, stamp);
}

TEST(Crc32, StandardCheckValueAndContinuation) {
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("123456789")));
  EXPECT_EQ(0x414FA339u, Crc32(Bytes("The quick brown fox jumps over the lazy dog")));
  // The second argument is the finished CRC of the bytes before, not an inner state.
  // ProgramChecksum relies on this when it chains pieces, and on an empty input giving 0, the
  // value it starts from.
  EXPECT_EQ(0xCBF43926u, Crc32(Bytes("6789"), Crc32(Bytes("12345"))));
  EXPECT_EQ(0u, Crc32({}));
}

// Every length from 0 to 600 bytes (each way of folding, with every rest) and a long run, at
// every alignment of a few: the same CRC as the polynomial's definition, one bit at a time.
TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  // The reference takes the reflected polynomial one bit at a time: the register starts as all
  // ones and is complemented at the end.
  auto bitwise = [](std::span<const unsigned char> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  // The 8 spare bytes leave a run of 70000 at the largest shift used below, 6.
  std::string data(70000 + 8, '\0');
  std::uint32_t seed = 12345;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte is
  // taken because the low bits of such a generator repeat after short periods.
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  for (std::size_t align = 0; align < 8; align += 3) {
    const std::span<const unsigned char> all = Bytes(data).subspan(align);
    // An assertion rather than an expectation: the first wrong length ends the test instead of
    // printing hundreds of failures.
    for (std::size_t size = 0; size <= 600; ++size)
      ASSERT_EQ(bitwise(all.first(size)), Crc32(all.first(size))) << size << " at " << align;
    EXPECT_EQ(bitwise(all.first(70000)), Crc32(all.first(70000))) << align;
    // The long run once more, split after 1000 bytes, so that continuing from an earlier CRC is
    // tested on long input too.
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
    // One range each for the ELF header, the program header table and the single segment. In this
    // image they touch, so each of the first two sizes is the distance to the next part.
    ASSERT_EQ(3u, layout.covered.size());
    EXPECT_EQ(0u, layout.covered[0].offset);
    EXPECT_EQ(e.table, layout.covered[0].size);
    EXPECT_EQ(e.table, layout.covered[1].offset);
    EXPECT_EQ(e.segment - e.table, layout.covered[1].size);
  }
}

TEST(ReadProgramLayout, NoWholeElfFileHasNoLayout) {
  const SmallElf e = MakeElf(true, false);
  // The numbers are ELF64 offsets: 0x20 is e_phoff, 0x36 e_phentsize, and in a program header 0 is
  // the type, 8 the file offset and 32 the size in the file. A table 60 bytes before the end has
  // room for one entry of 56 bytes but not for two. A segment offset of all ones would wrap round
  // to a small number if the size were added to it, so the bounds check must not rest on that sum.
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

  // The old marker is overwritten with as many bytes, so nothing moves, and a whole stamp is put
  // behind the last loaded byte. Finding it would mean that the search had left the segments.
  std::string inUnloaded = e.file;  // the marker moved to bytes no segment loads
  inUnloaded.replace(e.stamp, StampMarkerSize, StampMarkerSize, 'x');
  inUnloaded += MarkerText + UnstampedValue;
  EXPECT_EQ(NoStamp, Find(inUnloaded, layout));

  // The copy at the segment's start makes two whole markers at different offsets, and the search
  // must refuse both rather than settle for the first.
  std::string twice = e.file;  // a second marker in the segment
  twice.replace(e.segment, StampMarkerSize, MarkerText);
  EXPECT_EQ(NoStamp, Find(twice, layout));

  std::string cut = e.file;  // the value bytes run past the segment's end
  // Shortens the segment to end 4 bytes into the 8 value bytes: the marker is whole, the stamp is
  // not.
  Put(cut, e.table + 32, 8, e.stamp + StampMarkerSize + 4 - e.segment, false);
  EXPECT_EQ(NoStamp, Find(cut, layout));

  std::string markerCut = e.file;  // the segment ends inside the marker itself
  // Only 4 of the marker's 12 bytes stay in the segment. The full marker still stands in the file,
  // so a search that compared beyond the segment's end would find it.
  Put(markerCut, e.table + 32, 8, e.stamp + 4 - e.segment, false);
  EXPECT_EQ(NoStamp, Find(markerCut, layout));
}

// The ELF file with its program header table moved to its end, holding `segments` loadable
// segments that each load the code.
std::string WithLoadableSegments(const SmallElf& e, std::size_t segments) {
  std::string f = e.file;
  // The copies go to the end because a longer table would overwrite the segment if it stayed where
  // it is. 0x20 and 0x38 are e_phoff and e_phnum, and 56 is the size of an ELF64 program header.
  const std::size_t table = f.size();
  Put(f, 0x20, 8, table, false);
  Put(f, 0x38, 2, segments, false);
  for (std::size_t i = 0; i < segments; ++i) f += e.file.substr(e.table, 56);
  return f;
}

TEST(ReadProgramLayout, AtMostMaxLoadedSegments) {
  const SmallElf e = MakeElf(true, false);
  ProgramLayout layout;
  // The limit itself is accepted and one more is refused, so a changed comparison shows up on one
  // side or the other.
  EXPECT_TRUE(ReadProgramLayout(Bytes(WithLoadableSegments(e, MaxLoadedSegments)), layout));
  EXPECT_EQ(MaxLoadedSegments, layout.loaded.size());
  EXPECT_FALSE(ReadProgramLayout(Bytes(WithLoadableSegments(e, MaxLoadedSegments + 1)), layout));
  // The two bytes in front move the ELF identification away from the start, and "MX" shares only
  // its first letter with the "MZ" of a PE file.
  EXPECT_FALSE(ReadProgramLayout(Bytes(std::string("MX") + e.file), layout))
      << "neither a PE nor an ELF file";
}

TEST(FileOffsetOf, OnlyBytesWhollyInALoadedSegment) {
  const SmallElf e = MakeElf(true, false);
  ProgramLayout layout;
  ASSERT_TRUE(ReadProgramLayout(Bytes(e.file), layout));
  // The address at which MakeElf's segment is loaded; FileOffsetOf maps addresses from here to the
  // segment's place in the file.
  const std::uint64_t start = 0x401000, end = start + e.segmentSize;
  // An empty range is accepted at the end but not one byte beyond it. The last case adds up to the
  // segment's start again: start + 1 plus the largest size wraps round, so a check that compared
  // the sum with the end would accept it.
  const struct {
    const char* what;
    std::uint64_t address;
    std::size_t size, offset;
  } cases[] = {
      {"the segment's start", start, 4, e.segment},
      {"the whole segment", start, e.segmentSize, e.segment},
      {"its last byte", end - 1, 1, e.segment + e.segmentSize - 1},
      {"nothing at its end", end, 0, e.segment + e.segmentSize},
      {"a byte before it", start - 1, 1, NoOffset},
      {"running past its end", end - 4, 5, NoOffset},
      {"past its end", end + 1, 0, NoOffset},
      {"a size that overflows", start + 1, ~std::size_t{0}, NoOffset},
  };
  for (const auto& c : cases) EXPECT_EQ(c.offset, FileOffsetOf(layout, c.address, c.size)) << c.what;
}

// Every class and byte order: the stamp holds until a byte of what runs changes, whatever
// happens to the section-table fields and to the bytes no segment loads.
TEST(WriteStamp, StampHoldsUntilAByteThatRunsChanges) {
  for (bool elf64 : {true, false})
    for (bool big : {false, true}) {
      const std::string label = std::string(elf64 ? "ELF64" : "ELF32") + (big ? " BE" : " LE");
      const SmallElf e = MakeElf(elf64, big);
      // The value bytes are still zero here, and zero is not its own complement.
      EXPECT_FALSE(Passes(e.file)) << label << ": an unstamped file must not pass";
      std::string stamped = e.file;
      ASSERT_TRUE(Stamp(stamped)) << label;
      ASSERT_TRUE(Passes(stamped)) << label;

      // The width of e_shoff, which is 8 bytes in ELF64 and 4 in ELF32.
      const std::size_t word = elf64 ? 8 : 4;
      // The bytes that may change: e_shoff, the 4 bytes of e_shnum and e_shstrndx, which lie side
      // by side, and what follows the loaded part.
      auto taken = [&](std::size_t i) {
        return (i >= e.shoff && i < e.shoff + word) || (i >= e.shnum && i < e.shnum + 4) ||
               i >= e.unloaded;
      };
      // A change in the marker makes Find fail, one in the value breaks the match with its
      // complement, and one in the headers may make the layout unreadable; each has to end as a
      // file that does not pass.
      for (std::size_t i = 0; i < stamped.size(); ++i) {
        std::string changed = stamped;
        // Flipping one bit changes the byte whatever it held, which writing a fixed value would
        // not.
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

// The checksum is the same however the reader hands the bytes over: where they lie, whole, or
// read into buffers of any size, so that pieces of every length start and end inside the holes.
TEST(ProgramChecksum, TheSameHoweverTheBytesAreHandedOver) {
  for (bool elf64 : {true, false}) {
    // The file is stamped so that the value hole holds bytes other than zero; otherwise a reader
    // that ignored that hole would get the same CRC.
    std::string file = MakeElf(elf64, false).file;
    ASSERT_TRUE(Stamp(file));
    ProgramLayout layout;
    const std::size_t stamp = Find(file, layout);
    // The holes below are zeroed at offsets derived from the stamp, so a failed search must stop
    // the test here.
    ASSERT_LT(stamp, NoStamp - 1);
    // The definition: the covered bytes in order, each hole's bytes set to zero first.
    std::string zeroed = file;
    for (const FileRange& hole : ChecksumHoles(layout, stamp))
      std::memset(zeroed.data() + hole.offset, 0, hole.size);
    std::uint32_t expected = 0;
    for (const FileRange& range : layout.covered)
      expected = Crc32(Bytes(zeroed).subspan(range.offset, range.size), expected);

    const std::span<const unsigned char> bytes = Bytes(file);
    // A room of 1 puts single bytes inside the holes, 3 and 5 cut the 8 value bytes at changing
    // places, and 4096 is the buffer size FileChecksum uses.
    for (std::size_t room : {1, 3, 5, 8, 13, 64, 4096}) {
      std::string buffer(room, '\0');
      int calls = 0;
      // Every third piece where it lies, the others copied into the buffer.
      const std::uint32_t mixed = ProgramChecksum(
          layout, stamp, MutableBytes(buffer),
          [&](std::size_t offset, std::size_t size, std::span<unsigned char> into) {
            // The piece may be longer than the buffer, as it does not pass through it: only `size`
            // limits it. Both returns must have the same type, hence the explicit span of const
            // bytes below.
            if (++calls % 3 == 0) return bytes.subspan(offset, std::min(size, 2 * room));
            const std::size_t n = std::min(size, into.size());
            std::memcpy(into.data(), bytes.data() + offset, n);
            return std::span<const unsigned char>(into.first(n));
          });
      EXPECT_EQ(expected, mixed) << (elf64 ? "ELF64" : "ELF32") << ", room " << room;
    }
    // With an empty buffer each covered range arrives in one call, which shows that the checksum
    // itself never writes to the buffer or needs it.
    const std::uint32_t inPlace = ProgramChecksum(
        layout, stamp, std::span<unsigned char>(),
        [&](std::size_t offset, std::size_t size, std::span<unsigned char>) {
          return bytes.subspan(offset, size);
        });
    EXPECT_EQ(expected, inPlace) << (elf64 ? "ELF64" : "ELF32");
  }
}

// A small PE32+ image: headers, a code section holding the stamp (its last bytes the file
// alignment's padding), a debug section, then the symbol table's bytes.
struct SmallPe {
  std::string file;
  // The signature at 0x40 takes 4 bytes and the file header 20, so the optional header starts at
  // 0x58. Its PE32+ fields take 112 bytes, and the data directories follow them.
  static constexpr std::size_t fileHeader = 0x44, optional = 0x58, directories = optional + 112;
  // 240 is 112 bytes of fields and 16 directories of 8 bytes. The two section headers run from
  // 0x148 to 0x198, which leaves room before the code at 0x200.
  static constexpr std::size_t table = optional + 240, code = 0x200, codeSize = 0x30;
  // The stamp takes 0x210..0x224 and 12 bytes of data fill the code up to 0x230. Padding runs from
  // there to the debug section at 0x240, whose 0x20 bytes end where the symbols start.
  static constexpr std::size_t stamp = code + 0x10, debug = 0x240, symbols = 0x260;
};

SmallPe MakePe() {
  SmallPe p;
  std::string& f = p.file;
  f.assign(SmallPe::symbols, '\0');
  f += "symbols and their strings";
  auto put = [&f](std::size_t at, std::size_t size, std::uint64_t value) { Put(f, at, size, value, false); };
  f[0] = 'M';
  f[1] = 'Z';
  // The field at 0x3C holds the place of the PE signature; ReadPeLayout starts from it.
  put(0x3C, 4, 0x40);
  std::memcpy(f.data() + 0x40, "PE\0\0", 4);
  put(SmallPe::fileHeader, 2, 0x8664);
  put(SmallPe::fileHeader + 2, 2, 2);              // two sections
  put(SmallPe::fileHeader + 8, 4, SmallPe::symbols);
  put(SmallPe::fileHeader + 12, 4, 1);
  put(SmallPe::fileHeader + 16, 2, 240);           // the optional header's size
  put(SmallPe::optional, 2, 0x20B);
  put(SmallPe::optional + 16, 4, 0x1000);          // the entry point
  put(SmallPe::optional + 24, 8, 0x140000000);     // the image base
  put(SmallPe::optional + 56, 4, 0x3000);          // SizeOfImage
  put(SmallPe::optional + 60, 4, 0x200);           // SizeOfHeaders
  put(SmallPe::optional + 68, 2, 3);               // a console program
  // The number of data directories, exactly as many as the optional header's size leaves room for:
  // (240 - 112) / 8 = 16.
  put(SmallPe::optional + 108, 4, 16);
  put(SmallPe::directories + 8, 4, 0x1020);        // the import table
  put(SmallPe::directories + 12, 4, 0x10);
  const struct {
    const char* name;
    std::size_t address, size, offset, rawSize, flags;
  } sections[] = {{".text", 0x1000, SmallPe::codeSize, SmallPe::code, 0x40, 0x60000020},
                  {".debug_info", 0x2000, 0x20, SmallPe::debug, 0x20, 0x42000040}};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = SmallPe::table + 40 * i;
    // A section name has 8 bytes and needs no terminator, so ".debug_info" is stored as
    // ".debug_i", which still starts with ".debug".
    std::memcpy(f.data() + at, sections[i].name, std::strlen(sections[i].name) > 8 ? 8 : std::strlen(sections[i].name));
    put(at + 8, 4, sections[i].size);
    put(at + 12, 4, sections[i].address);
    put(at + 16, 4, sections[i].rawSize);
    put(at + 20, 4, sections[i].offset);
    put(at + 36, 4, sections[i].flags);
  }
  // Each text replaces as many bytes as it has, so no offset moves. The 8 value bytes behind the
  // marker are left zero, which makes the image an unstamped one.
  f.replace(SmallPe::code, 16, "code, 16 bytes: ");
  f.replace(SmallPe::stamp, StampMarkerSize, MarkerText);
  f.replace(SmallPe::stamp + StampSize, 12, "data after..");
  f.replace(SmallPe::code + SmallPe::codeSize, 16, "padding to 0x40.");
  f.replace(SmallPe::debug, 16, "debug data, 32 b");
  return p;
}

// What strip and signing change leaves the stamp holding; a change to what runs does not.
TEST(WriteStamp, PeStampHoldsThroughStripAndSigningOnly) {
  SmallPe pe = MakePe();
  EXPECT_FALSE(Passes(pe.file)) << "an unstamped image must not pass";
  ASSERT_TRUE(Stamp(pe.file));
  ASSERT_TRUE(Passes(pe.file));
  ProgramLayout layout;
  EXPECT_EQ(SmallPe::stamp, Find(pe.file, layout));
  ASSERT_EQ(1u, layout.loaded.size());
  // The size in memory, 0x30, and not the 0x40 bytes in the file: the smaller of the two counts,
  // which leaves the padding out.
  EXPECT_EQ(SmallPe::codeSize, layout.loaded[0].size);
  EXPECT_EQ(0x1000u, layout.loaded[0].address);

  auto put = [](std::size_t at, std::size_t size, std::uint64_t value) {
    // Captures by value, since the returned function is called after `at`, `size` and `value` have
    // gone.
    return [=](std::string& f) { Put(f, at, size, value, false); };
  };
  // The cases that hold change the file header, the fields from SizeOfImage up to Subsystem,
  // directories 4 and 6, a section's file position or bytes outside the covered ranges. The others
  // change covered bytes or the stamp's own value. Code size 0x2F counts twice: the field is
  // covered, and the section loses its last byte.
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
    bool holds;
  } cases[] = {
      {"the checksum field", put(SmallPe::optional + 64, 4, 0x1234), true},
      {"a link time", put(SmallPe::fileHeader + 4, 4, 0x5F000000), true},
      {"the image and header sizes", [](std::string& f) {
         Put(f, SmallPe::optional + 56, 4, 0x2000, false);
         Put(f, SmallPe::optional + 60, 4, 0x400, false); }, true},
      {"the symbol table dropped", [](std::string& f) {
         Put(f, SmallPe::fileHeader + 8, 8, 0, false);
         Put(f, SmallPe::fileHeader + 18, 2, 0x22F, false);
         f.resize(SmallPe::symbols); }, true},
      {"a certificate appended", [](std::string& f) {
         // The size is read before the certificate is appended, so the entry points at its first
         // byte. Offset 32 is directory 4, at 8 bytes each.
         Put(f, SmallPe::directories + 32, 4, f.size(), false);
         Put(f, SmallPe::directories + 36, 4, 12, false);
         f += "certificate!"; }, true},
      {"a debug directory", put(SmallPe::directories + 48, 8, 0x1C00000001000), true},
      {"the debug data", put(SmallPe::debug + 4, 1, 'X'), true},
      {"the padding after the code", put(SmallPe::code + SmallPe::codeSize + 2, 1, 'X'), true},
      {"strip: the debug section gone, the code moved", [](std::string& f) {
         Put(f, SmallPe::fileHeader + 2, 2, 1, false);
         f.replace(SmallPe::table + 40, 40, 40, '\0');
         // Takes the code with its padding, 0x40 bytes, before the file is cut at 0x1C0, just
         // above the headers' end at 0x198. The stamp moves from 0x210 to 0x1D0 and still holds,
         // because the CRC depends on the covered bytes and their order, not on their offsets.
         const std::string code = f.substr(SmallPe::code, 0x40);
         f.resize(0x1C0);
         f += code;
         Put(f, SmallPe::table + 20, 4, 0x1C0, false); }, true},
      {"a byte of code", put(SmallPe::code + 3, 1, 'X'), false},
      {"a byte of data after the stamp", put(SmallPe::stamp + StampSize + 1, 1, 'X'), false},
      {"the stamp's value", put(SmallPe::stamp + StampMarkerSize, 1, 0x55), false},
      {"the entry point", put(SmallPe::optional + 16, 4, 0x1004), false},
      {"the image base", put(SmallPe::optional + 24, 8, 0x150000000), false},
      {"the subsystem", put(SmallPe::optional + 68, 2, 2), false},
      {"the import table's place", put(SmallPe::directories + 8, 4, 0x1024), false},
      {"the code's address", put(SmallPe::table + 12, 4, 0x1100), false},
      {"the code's flags", put(SmallPe::table + 36, 4, 0xE0000020), false},
      {"the code's size", put(SmallPe::table + 8, 4, 0x2F), false},
  };
  for (const auto& c : cases) {
    std::string changed = pe.file;
    c.change(changed);
    EXPECT_EQ(c.holds, Passes(changed)) << c.what;
  }
}

// The image with its section table moved to its end (the optional header grown to reach it),
// `directories` data directories, `loaded` sections that each map the code, then `empty`
// sections with no bytes in the file.
std::string WithSections(std::string f, std::size_t directories, std::size_t loaded, std::size_t empty) {
  // The reader expects the section table right behind the optional header, so stating a larger
  // optional header moves the table to the end, where it can grow. The bytes in between belong to
  // no directory and are not covered.
  const std::size_t table = f.size();
  Put(f, SmallPe::fileHeader + 2, 2, loaded + empty, false);
  Put(f, SmallPe::fileHeader + 16, 2, table - SmallPe::optional, false);
  Put(f, SmallPe::optional + 108, 4, directories, false);
  for (std::size_t i = 0; i < loaded + empty; ++i) {
    std::string header(40, '\0');
    std::memcpy(header.data(), i < loaded ? ".text" : ".bss", i < loaded ? 5 : 4);
    // A ".bss" section has 0x100 bytes in memory and none in the file; the smaller size is 0, so
    // the reader covers its header and adds no loaded range.
    Put(header, 8, 4, i < loaded ? SmallPe::codeSize : 0x100, false);
    Put(header, 12, 4, 0x1000 * (i + 1), false);
    Put(header, 16, 4, i < loaded ? 0x40 : 0, false);
    Put(header, 20, 4, i < loaded ? SmallPe::code : 0, false);
    f += header;
  }
  return f;
}

TEST(ReadProgramLayout, PeImagesOfEitherKindAndUnfilledSections) {
  const SmallPe pe = MakePe();
  ProgramLayout layout;
  std::string pe32 = pe.file;  // PE32: its data directories 16 bytes earlier
  Put(pe32, SmallPe::optional, 2, 0x10B, false);
  // In PE32 the count of directories stands at 92, just before the directories at 96.
  Put(pe32, SmallPe::optional + 92, 4, 16, false);
  ASSERT_TRUE(ReadProgramLayout(Bytes(pe32), layout));
  EXPECT_TRUE(layout.pe);
  ASSERT_EQ(1u, layout.loaded.size());
  EXPECT_EQ(SmallPe::code, layout.loaded[0].offset);

  // No data directories, and sections with no bytes in the file: their headers are covered, none
  // is loaded.
  const std::string empty = WithSections(pe.file, 0, 1, 3);
  ASSERT_TRUE(ReadProgramLayout(Bytes(empty), layout));
  ASSERT_EQ(1u, layout.loaded.size());
  EXPECT_EQ(SmallPe::codeSize, layout.loaded[0].size);
  // Two ranges of the optional header, as there are no directories, two for each of the four
  // section headers, and the bytes of the one loaded section: 11.
  EXPECT_EQ(2u + 2 * 4 + 1, layout.covered.size());
  EXPECT_TRUE(ReadProgramLayout(Bytes(WithSections(pe.file, 16, MaxLoadedSegments, 0)), layout));
}

TEST(ReadProgramLayout, NoWholePeImageHasNoLayout) {
  const SmallPe pe = MakePe();
  // With all 16 directories the optional header gives 5 ranges and each loaded section 3 more, so
  // 17 sections ask for 56 covered ranges. Without directories they ask for 53, and the number of
  // loaded sections is what counts. One loaded and 24 empty sections come to 5 + 3 + 48 = 56
  // again. A name starting with '/' marks the code as debug data, which leaves nothing to load.
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"no PE signature", [](std::string& f) { f[0x41] = 'X'; }},
      {"the signature past the end", [](std::string& f) { Put(f, 0x3C, 4, 0x7FFFFFFF, false); }},
      {"an unknown optional header", [](std::string& f) { Put(f, SmallPe::optional, 2, 0x30B, false); }},
      {"more directories than the header holds", [](std::string& f) { Put(f, SmallPe::optional + 108, 4, 17, false); }},
      {"sections past the headers", [](std::string& f) { Put(f, SmallPe::fileHeader + 2, 2, 0x7000, false); }},
      {"a section past the end", [](std::string& f) { Put(f, SmallPe::table + 20, 4, 0x7FFFFFF0, false); }},
      {"no section but debug data", [](std::string& f) { f[SmallPe::table] = '/'; }},
      {"cut inside the DOS header", [](std::string& f) { f.resize(0x30); }},
      {"an optional header too short for its kind", [](std::string& f) { Put(f, SmallPe::fileHeader + 16, 2, 1, false); }},
      {"the optional header past the end", [](std::string& f) { Put(f, SmallPe::fileHeader + 16, 2, 0xFFFF, false); }},
      {"an optional header too short for its directories", [](std::string& f) { Put(f, SmallPe::fileHeader + 16, 2, 100, false); }},
      {"more sections than can be covered", [](std::string& f) { f = WithSections(f, 16, 17, 0); }},
      {"more sections than can be loaded", [](std::string& f) { f = WithSections(f, 0, 17, 0); }},
      {"too many section headers to cover", [](std::string& f) { f = WithSections(f, 16, 1, 24); }},
  };
  for (const auto& c : cases) {
    std::string file = pe.file;
    c.change(file);
    ProgramLayout layout;
    // The label is printed with a failure, as the line number alone would not tell which case was
    // accepted.
    EXPECT_FALSE(ReadProgramLayout(Bytes(file), layout)) << c.what;
  }
}

}  // namespace
}  // namespace twin
