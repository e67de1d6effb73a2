#include "driver/program_stamp.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// The C library's view of the processor's features. Its header spells its results in C's
// _Bool, which clang++ does not take: there the processor is asked directly.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define TWIN_LIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#endif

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
  std::size_t type, offset, vaddr, filesz;            // in a program header
};

constexpr ElfClass Elf64 = {64, 0x20, 0x28, 0x36, 0x38, 0x3C, 8, 56, 0, 8, 16, 32};
constexpr ElfClass Elf32 = {52, 0x1C, 0x20, 0x2A, 0x2C, 0x30, 4, 32, 0, 4, 8, 16};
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

}  // namespace

namespace {

// The CRC register (not inverted) over `size` bytes at `p`, sixteen bytes a step.
std::uint32_t TableCrc(const unsigned char* p, std::size_t size, std::uint32_t crc) {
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
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TWIN_FOLDING_CRC 1

// The register over a multiple of 16 bytes, at least 64, by carry-less multiplication: four
// 128-bit lanes are folded forward 512 bits at a time, then into one lane, which is reduced to
// 32 bits (Barrett). The constants are powers of x modulo the polynomial, bit-reflected: the
// fold distances 512 + 32 and 512 - 32, 128 + 32 and 128 - 32, 64, and for the reduction the
// polynomial itself with its quotient.
[[gnu::target("sse2")]] inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane moved forward by the distance of `k` and added to the next 128 bits.
[[gnu::target("pclmul,sse2")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
      next);
}

[[gnu::target("pclmul,sse2")]] std::uint32_t FoldingCrc(const unsigned char* p, std::size_t size,
                                                        std::uint32_t crc) {
  const __m128i fold512 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i fold128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i reduce = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x1 = Fold(x1, fold512, Load(p));
    x2 = Fold(x2, fold512, Load(p + 16));
    x3 = Fold(x3, fold512, Load(p + 32));
    x4 = Fold(x4, fold512, Load(p + 48));
  }
  x1 = Fold(Fold(Fold(x1, fold128, x2), fold128, x3), fold128, x4);
  for (; size >= 16; size -= 16, p += 16) x1 = Fold(x1, fold128, Load(p));
  // 128 bits to 64, which appends 32 zero bits; then 64 to 32.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(fold128, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), reduce, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), reduce, 0x00);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, t), 4)));
}

// Asked of the C library, which has read the processor's features at start-up already: a CPUID
// instruction of our own costs a trip to the hypervisor on a virtual machine.
bool HasCarrylessMultiply() {
#if defined(TWIN_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(PCLMULQDQ);
#else
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
#endif
}
#endif

}  // namespace

std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
  crc = ~crc;
  const unsigned char* p = bytes.data();
  std::size_t size = bytes.size();
#ifdef TWIN_FOLDING_CRC
  if (size >= 64 && HasCarrylessMultiply()) {
    const std::size_t folded = size & ~std::size_t{15};
    crc = FoldingCrc(p, folded, crc);
    p += folded;
    size -= folded;
  }
#endif
  return ~TableCrc(p, size, crc);
}

bool ReadProgramLayout(std::span<const unsigned char> head, std::size_t fileSize,
                       ProgramLayout& layout) {
  layout = {};
  if (head.size() < 16 || std::memcmp(head.data(), "\x7F" "ELF", 4) != 0) return false;
  const unsigned char fileClass = head[4], byteOrder = head[5];
  if ((fileClass != 1 && fileClass != 2) || (byteOrder != 1 && byteOrder != 2)) return false;
  const ElfClass& c = fileClass == 2 ? Elf64 : Elf32;
  const bool big = byteOrder == 2;
  if (head.size() < c.headerSize) return false;
  const unsigned char* header = head.data();
  const std::uint64_t tableOffset = ReadField(header + c.phoff, c.wordSize, big);
  const std::uint64_t entrySize = ReadField(header + c.phentsize, 2, big);
  const std::uint64_t entries = ReadField(header + c.phnum, 2, big);
  if (entrySize < c.entrySize || !Within(tableOffset, entrySize * entries, head.size()))
    return false;

  layout.covered.Add({0, c.headerSize});
  layout.covered.Add({static_cast<std::size_t>(tableOffset),
                      static_cast<std::size_t>(entrySize * entries)});
  for (std::uint64_t i = 0; i < entries; ++i) {
    const unsigned char* entry = head.data() + tableOffset + i * entrySize;
    if (ReadField(entry + c.type, 4, big) != LoadableSegment) continue;
    const std::uint64_t offset = ReadField(entry + c.offset, c.wordSize, big);
    const std::uint64_t size = ReadField(entry + c.filesz, c.wordSize, big);
    const std::uint64_t address = ReadField(entry + c.vaddr, c.wordSize, big);
    if (!Within(offset, size, fileSize)) return false;
    const FileRange segment = {static_cast<std::size_t>(offset), static_cast<std::size_t>(size),
                               address};
    if (!layout.loaded.Add(segment) || !layout.covered.Add(segment)) return false;
  }
  layout.sectionTableOffset = {c.shoff, c.wordSize};
  layout.sectionCounts = {c.shnum, 4};
  return !layout.loaded.empty();
}

bool ReadProgramLayout(std::span<const unsigned char> file, ProgramLayout& layout) {
  return ReadProgramLayout(file, file.size(), layout);
}

std::size_t FileOffsetOf(const ProgramLayout& layout, std::uint64_t address, std::size_t size) {
  for (const FileRange& segment : layout.loaded)
    if (address >= segment.address && address - segment.address <= segment.size &&
        size <= segment.size - (address - segment.address))
      return segment.offset + static_cast<std::size_t>(address - segment.address);
  return NoStamp;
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

std::array<FileRange, 3> ChecksumHoles(const ProgramLayout& layout, std::size_t stamp) {
  std::array<FileRange, 3> holes = {layout.sectionTableOffset, layout.sectionCounts,
                                    FileRange{stamp + StampMarkerSize, StampSize - StampMarkerSize}};
  std::sort(holes.begin(), holes.end(),
            [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
  return holes;
}

std::uint32_t PieceCrc(std::span<unsigned char> piece, std::size_t offset,
                       const std::array<FileRange, 3>& holes, std::uint32_t crc) {
  const std::size_t end = offset + piece.size();
  for (const FileRange& hole : holes) {
    const std::size_t from = std::max(hole.offset, offset);
    const std::size_t to = std::min(hole.offset + hole.size, end);
    if (from < to) std::memset(piece.data() + (from - offset), 0, to - from);
  }
  return Crc32(piece, crc);
}

bool StampValueHolds(std::span<const unsigned char, StampSize - StampMarkerSize> value,
                     std::uint32_t checksum) {
  const std::uint32_t stored = ReadLittleEndian(value.data());
  return stored == ~ReadLittleEndian(value.data() + 4) && stored == checksum;
}

namespace {

// The checksum of a file held whole in memory, read piece by piece as the program reads its own.
std::uint32_t FileChecksum(std::span<const unsigned char> file, const ProgramLayout& layout,
                           std::size_t stamp) {
  unsigned char buffer[4096];
  return ProgramChecksum(layout, stamp, buffer, [&](std::size_t offset, std::span<unsigned char> piece) {
    std::memcpy(piece.data(), file.data() + offset, piece.size());
  });
}

}  // namespace

bool StampMatches(std::span<const unsigned char> file, const ProgramLayout& layout,
                  std::size_t stamp) {
  return StampValueHolds(file.subspan(stamp + StampMarkerSize).first<StampSize - StampMarkerSize>(),
                         FileChecksum(file, layout, stamp));
}

void WriteStamp(std::span<unsigned char> file, const ProgramLayout& layout, std::size_t stamp) {
  std::uint32_t crc = FileChecksum(file, layout, stamp);
  unsigned char* value = file.data() + stamp + StampMarkerSize;
  WriteLittleEndian(value, crc);
  WriteLittleEndian(value + 4, ~crc);
}

}  // namespace twin
