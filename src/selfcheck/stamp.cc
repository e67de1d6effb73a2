/*
 * Locates the stamp in a program file, computes the CRC-32 it must hold, and writes or compares
 * its value. FindStamp gives the marker's offset, which WriteStamp and StampMatches take as
 * `stamp`. ChecksumHoles turns that offset and the layout into the ranges that count as zero, and
 * PieceCrc applies them to one piece at a time. As the value bytes are such a hole, the CRC is the
 * same before and after stamping.
 */
#include "selfcheck/stamp.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_words.h"
#include "selfcheck/crc32.h"

namespace twin {
namespace {

// Shifts fix the byte order whatever the machine: 0x12345678 is written as 78 56 34 12.
void WriteLittleEndian(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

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
      // The distance is tested before memcmp, which could otherwise read past the segment's end.
      if (p == nullptr || static_cast<std::size_t>(end - p) < StampMarkerSize) break;
      if (std::memcmp(p, marker.data(), StampMarkerSize) != 0) continue;
      // Segments may share file bytes, so the same offset met again through another segment is no
      // second marker.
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
  // PieceCrc only moves forward: a hole listed after a later one would be skipped and its bytes
  // would count as they stand.
  std::sort(holes.begin(), holes.end(),
            [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
  return holes;
}

std::uint32_t PieceCrc(std::span<const unsigned char> piece, std::size_t offset,
                       const std::array<FileRange, 3>& holes, std::uint32_t crc) {
  static constexpr unsigned char Zeros[16] = {};
  const std::size_t end = offset + piece.size();
  std::size_t at = offset;  // the first byte not yet in the CRC
  for (const FileRange& hole : holes) {  // in the order of their offsets
    // A hole may straddle two pieces. With a hole at 104..112, the piece 100..110 gives four bytes
    // and six zeros, and the next piece, from 110, starts with the other two zeros.
    const std::size_t from = std::max(hole.offset, at);
    const std::size_t to = std::min(hole.offset + hole.size, end);
    if (from >= to) continue;
    crc = Crc32(piece.subspan(at - offset, from - at), crc);
    for (std::size_t zeros = to - from; zeros > 0;) {
      const std::size_t n = std::min(zeros, sizeof Zeros);
      crc = Crc32(std::span(Zeros, n), crc);
      zeros -= n;
    }
    at = to;
  }
  return Crc32(piece.subspan(at - offset), crc);
}

bool StampValueHolds(std::span<const unsigned char, StampSize - StampMarkerSize> value,
                     std::uint32_t checksum) {
  // Eight zero bytes fail whatever the checksum, since the complement of 0 is 0xFFFFFFFF.
  const std::uint32_t stored = ReadLittleEndian(value.data());
  return stored == ~ReadLittleEndian(value.data() + 4) && stored == checksum;
}

namespace {

// The checksum of a file held whole in memory, read piece by piece as the program reads its own.
std::uint32_t FileChecksum(std::span<const unsigned char> file, const ProgramLayout& layout,
                           std::size_t stamp) {
  unsigned char buffer[4096];
  return ProgramChecksum(layout, stamp, buffer,
                         [&](std::size_t offset, std::size_t size, std::span<unsigned char> into) {
                           const std::size_t n = std::min(size, into.size());
                           std::memcpy(into.data(), file.data() + offset, n);
                           return std::span<const unsigned char>(into.first(n));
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
