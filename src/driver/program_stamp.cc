#include "driver/program_stamp.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace twin {
namespace {

// Slicing by sixteen: Tables[k][n] is the CRC step of byte n followed by k zero bytes, so that
// sixteen bytes are folded in with sixteen independent look-ups.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 16; ++k)
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  return tables;
}

constexpr CrcTables Tables = MakeCrcTables();

constexpr unsigned char Zeros[8] = {};

std::uint32_t ReadLittleEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void WriteLittleEndian(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The places of the ELF fields read here, for one file class.
struct ElfClass {
  std::size_t headerSize;
  std::size_t phoff, shoff, phentsize, phnum, shnum;  // in the ELF header
  std::size_t wordSize;                               // of phoff, shoff and the segment fields
  std::size_t entrySize;                              // least size of a program header
  std::size_t type, offset, filesz;                   // in a program header
};

constexpr ElfClass Elf64 = {64, 0x20, 0x28, 0x36, 0x38, 0x3C, 8, 56, 0, 8, 32};
constexpr ElfClass Elf32 = {52, 0x1C, 0x20, 0x2A, 0x2C, 0x30, 4, 32, 0, 4, 16};
constexpr std::uint64_t LoadableSegment = 1;  // PT_LOAD

// An unsigned field of `size` bytes at `p`, in the file's byte order.
std::uint64_t ReadField(const unsigned char* p, std::size_t size, bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= std::uint64_t{p[bigEndian ? size - 1 - i : i]} << (8 * i);
  return value;
}

// Whether `size` bytes from `offset` lie within a file of `fileSize` bytes.
bool Within(std::uint64_t offset, std::uint64_t size, std::size_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// The CRC of `range`, continued from `crc`, with the bytes of every hole taken as zero; the
// holes are sorted by offset.
std::uint32_t MaskedCrc(std::span<const unsigned char> file, FileRange range,
                        std::span<const FileRange> holes, std::uint32_t crc) {
  std::size_t at = range.offset;
  const std::size_t end = range.offset + range.size;
  for (const FileRange& hole : holes) {
    const std::size_t from = std::max(hole.offset, at);
    const std::size_t to = std::min(hole.offset + hole.size, end);
    if (from >= to) continue;
    crc = Crc32(file.subspan(at, from - at), crc);
    for (std::size_t zeros = to - from; zeros > 0;) {
      const std::size_t n = std::min(zeros, sizeof Zeros);
      crc = Crc32(std::span(Zeros, n), crc);
      zeros -= n;
    }
    at = to;
  }
  return Crc32(file.subspan(at, end - at), crc);
}

}  // namespace

std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
  crc = ~crc;
  const unsigned char* p = bytes.data();
  std::size_t size = bytes.size();
  const auto& t = Tables;
  for (; size >= 16; size -= 16, p += 16) {
    const std::uint32_t a = crc ^ ReadLittleEndian(p), b = ReadLittleEndian(p + 4),
                        c = ReadLittleEndian(p + 8), d = ReadLittleEndian(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool ReadProgramLayout(std::span<const unsigned char> file, ProgramLayout& layout) {
  layout = {};
  if (file.size() < 16 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0) return false;
  const unsigned char fileClass = file[4], byteOrder = file[5];
  if ((fileClass != 1 && fileClass != 2) || (byteOrder != 1 && byteOrder != 2)) return false;
  const ElfClass& c = fileClass == 2 ? Elf64 : Elf32;
  const bool big = byteOrder == 2;
  if (file.size() < c.headerSize) return false;
  const unsigned char* header = file.data();
  const std::uint64_t tableOffset = ReadField(header + c.phoff, c.wordSize, big);
  const std::uint64_t entrySize = ReadField(header + c.phentsize, 2, big);
  const std::uint64_t entries = ReadField(header + c.phnum, 2, big);
  if (entrySize < c.entrySize || !Within(tableOffset, entrySize * entries, file.size()))
    return false;

  layout.covered.push_back({0, c.headerSize});
  layout.covered.push_back({static_cast<std::size_t>(tableOffset),
                            static_cast<std::size_t>(entrySize * entries)});
  for (std::uint64_t i = 0; i < entries; ++i) {
    const unsigned char* entry = file.data() + tableOffset + i * entrySize;
    if (ReadField(entry + c.type, 4, big) != LoadableSegment) continue;
    const std::uint64_t offset = ReadField(entry + c.offset, c.wordSize, big);
    const std::uint64_t size = ReadField(entry + c.filesz, c.wordSize, big);
    if (!Within(offset, size, file.size())) return false;
    layout.loaded.push_back({static_cast<std::size_t>(offset), static_cast<std::size_t>(size)});
    layout.covered.push_back(layout.loaded.back());
  }
  layout.sectionTableOffset = {c.shoff, c.wordSize};
  layout.sectionCounts = {c.shnum, 4};
  return !layout.loaded.empty();
}

std::size_t FindStamp(std::span<const unsigned char> file, const ProgramLayout& layout,
                      std::span<const unsigned char, StampMarkerSize> marker) {
  // memchr and memcmp keep this fast in unoptimised builds too, where the program checks a
  // file of megabytes at every start.
  std::size_t found = NoStamp;
  for (const FileRange& segment : layout.loaded) {
    const unsigned char* begin = file.data() + segment.offset;
    const unsigned char* end = begin + segment.size;
    for (const unsigned char* p = begin; p < end; ++p) {
      p = static_cast<const unsigned char*>(
          std::memchr(p, marker[0], static_cast<std::size_t>(end - p)));
      if (p == nullptr || static_cast<std::size_t>(end - p) < StampMarkerSize) break;
      if (std::memcmp(p, marker.data(), StampMarkerSize) != 0) continue;
      const std::size_t at = static_cast<std::size_t>(p - file.data());
      // A second marker, or one whose value bytes run past its segment: no single stamp.
      if ((found != NoStamp && found != at) || static_cast<std::size_t>(end - p) < StampSize)
        return NoStamp;
      found = at;
    }
  }
  return found;
}

namespace {

// The CRC-32 of the layout's covered bytes in order, with e_shoff, e_shnum, e_shstrndx and the
// value bytes of the stamp at `stamp` taken as zero.
std::uint32_t ProgramChecksum(std::span<const unsigned char> file, const ProgramLayout& layout,
                              std::size_t stamp) {
  std::array<FileRange, 3> holes = {layout.sectionTableOffset, layout.sectionCounts,
                                    FileRange{stamp + StampMarkerSize, StampSize - StampMarkerSize}};
  std::sort(holes.begin(), holes.end(),
            [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
  std::uint32_t crc = 0;
  for (const FileRange& range : layout.covered) crc = MaskedCrc(file, range, holes, crc);
  return crc;
}

}  // namespace

bool StampMatches(std::span<const unsigned char> file, const ProgramLayout& layout,
                  std::size_t stamp) {
  const unsigned char* value = file.data() + stamp + StampMarkerSize;
  std::uint32_t stored = ReadLittleEndian(value);
  std::uint32_t complement = ReadLittleEndian(value + 4);
  return stored == ~complement && stored == ProgramChecksum(file, layout, stamp);
}

void WriteStamp(std::span<unsigned char> file, const ProgramLayout& layout, std::size_t stamp) {
  std::uint32_t crc = ProgramChecksum(file, layout, stamp);
  unsigned char* value = file.data() + stamp + StampMarkerSize;
  WriteLittleEndian(value, crc);
  WriteLittleEndian(value + 4, ~crc);
}

}  // namespace twin
