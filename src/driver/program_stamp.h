#pragma once
// The stamp by which the program checks its own file. The check covers what runs: the ELF
// header (with the three fields that locate the section table taken as zero), the program
// header table and the file bytes of every loadable segment. Bytes that no segment loads
// (section tables, symbols, debug data, anything appended) are not part of it, so stripping or
// splitting off debug data leaves the check passing. The build writes into the program file,
// behind a marker inside a loaded segment, the CRC-32 of those bytes (with the stamp's eight
// value bytes taken as zero) and that CRC's complement. An unstamped program holds zeros there,
// which never pass.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The marker, 12 bytes. A macro rather than a constant so that no copy of it lands in the
// program's loaded bytes beside the stamp itself: the stamp must be the marker's only
// occurrence there.
#define TWIN_STAMP_MARKER "\x7FTWIN-CRC32\x01"

namespace twin {

constexpr std::size_t StampMarkerSize = 12;
constexpr std::size_t StampSize = StampMarkerSize + 8;  ///< marker, CRC, complement (LE)
constexpr std::size_t NoStamp = static_cast<std::size_t>(-1);

/// Bytes of a file: `size` bytes from `offset`; for a loadable segment, also the address at
/// which it is loaded (p_vaddr).
struct FileRange {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::uint64_t address = 0;
};

/// The most loadable segments a program file may have (linkers make two to five).
constexpr std::size_t MaxLoadedSegments = 16;

/// A short list of ranges with its room inside, so that reading a layout allocates nothing.
template <std::size_t Capacity>
struct RangeList {
  FileRange items[Capacity] = {};
  std::size_t count = 0;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const FileRange& operator[](std::size_t i) const { return items[i]; }
  const FileRange* begin() const { return items; }
  const FileRange* end() const { return items + count; }
  bool Add(const FileRange& range) {
    if (count == Capacity) return false;
    items[count++] = range;
    return true;
  }
};

/// Where the parts of an ELF program file that run lie (ELF64 or ELF32, either byte order).
struct ProgramLayout {
  /// The ELF header, the program header table, then each loadable segment's file bytes, in the
  /// table's order.
  RangeList<2 + MaxLoadedSegments> covered;
  RangeList<MaxLoadedSegments> loaded;  ///< the loadable segments alone
  FileRange sectionTableOffset;         ///< e_shoff, taken as zero
  FileRange sectionCounts;              ///< e_shnum and e_shstrndx, taken as zero
};

/// The CRC-32 (ISO-HDLC: reflected, polynomial 0xEDB88320) of `bytes`, continued from `crc`.
std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

/// Reads the layout of an ELF file of `fileSize` bytes from `head`, its first bytes, which
/// must hold the ELF header and the program header table. False when it is no such file: no
/// ELF identification of a known class and byte order, a header table that does not lie within
/// `head`, a segment that does not lie within the file, no loadable segment or more than
/// MaxLoadedSegments.
bool ReadProgramLayout(std::span<const unsigned char> head, std::size_t fileSize,
                       ProgramLayout& layout);

/// The same from the whole file.
bool ReadProgramLayout(std::span<const unsigned char> file, ProgramLayout& layout);

/// The file offset of the loaded address `address` when it lies in the file bytes of a
/// loadable segment, with `size` bytes after it there; else NoStamp.
std::size_t FileOffsetOf(const ProgramLayout& layout, std::uint64_t address, std::size_t size);

/// The offset of `marker` when it stands exactly once in the loaded segments, with the whole
/// stamp inside its segment; else NoStamp.
std::size_t FindStamp(std::span<const unsigned char> file, const ProgramLayout& layout,
                      std::span<const unsigned char, StampMarkerSize> marker);

/// The holes of the checksum: the bytes of e_shoff, e_shnum, e_shstrndx and the value bytes of
/// the stamp at `stamp`, which it takes as zero; sorted by offset.
std::array<FileRange, 3> ChecksumHoles(const ProgramLayout& layout, std::size_t stamp);

/// The CRC of `piece`, the file's bytes from `offset`, continued from `crc`, with the bytes of
/// `holes` in it set to zero first.
std::uint32_t PieceCrc(std::span<unsigned char> piece, std::size_t offset,
                       const std::array<FileRange, 3>& holes, std::uint32_t crc);

/// The program's checksum: the CRC-32 of the layout's covered bytes in order, the holes taken
/// as zero. The bytes are read piece by piece into `buffer` by `read(offset, piece)`, which
/// fills `piece` with the file's bytes from `offset`, so that a file of any size needs no more
/// memory than the buffer.
template <typename ReadAt>
std::uint32_t ProgramChecksum(const ProgramLayout& layout, std::size_t stamp,
                              std::span<unsigned char> buffer, ReadAt&& read) {
  const std::array<FileRange, 3> holes = ChecksumHoles(layout, stamp);
  std::uint32_t crc = 0;
  for (const FileRange& range : layout.covered)
    for (std::size_t done = 0; done < range.size;) {
      const std::size_t n = range.size - done < buffer.size() ? range.size - done : buffer.size();
      const std::span<unsigned char> piece = buffer.first(n);
      read(range.offset + done, piece);
      crc = PieceCrc(piece, range.offset + done, holes, crc);
      done += n;
    }
  return crc;
}

/// Whether the stamp value `value` (the 8 bytes behind the marker) holds `checksum` and its
/// complement.
bool StampValueHolds(std::span<const unsigned char, StampSize - StampMarkerSize> value,
                     std::uint32_t checksum);

/// Whether the stamp at `stamp` holds the program's checksum and its complement.
bool StampMatches(std::span<const unsigned char> file, const ProgramLayout& layout,
                  std::size_t stamp);

/// Writes the program's checksum and its complement into the stamp at `stamp`.
void WriteStamp(std::span<unsigned char> file, const ProgramLayout& layout, std::size_t stamp);

}  // namespace twin
