#pragma once
// The stamp by which the program checks its own file. The check covers what runs: the ELF
// header (with the three fields that locate the section table taken as zero), the program
// header table and the file bytes of every loadable segment. Bytes that no segment loads
// (section tables, symbols, debug data, anything appended) are not part of it, so stripping or
// splitting off debug data leaves the check passing. The build writes into the program file,
// behind a marker inside a loaded segment, the CRC-32 of those bytes (with the stamp's eight
// value bytes taken as zero) and that CRC's complement. An unstamped program holds zeros there,
// which never pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The marker, 12 bytes. A macro rather than a constant so that no copy of it lands in the
// program's loaded bytes beside the stamp itself: the stamp must be the marker's only
// occurrence there.
#define TWIN_STAMP_MARKER "\x7FTWIN-CRC32\x01"

namespace twin {

constexpr std::size_t StampMarkerSize = 12;
constexpr std::size_t StampSize = StampMarkerSize + 8;  ///< marker, CRC, complement (LE)
constexpr std::size_t NoStamp = static_cast<std::size_t>(-1);

/// Bytes of a file: `size` bytes from `offset`.
struct FileRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

/// Where the parts of an ELF program file that run lie (ELF64 or ELF32, either byte order).
struct ProgramLayout {
  /// The ELF header, the program header table, then each loadable segment's file bytes, in the
  /// table's order.
  std::vector<FileRange> covered;
  std::vector<FileRange> loaded;  ///< the loadable segments alone
  FileRange sectionTableOffset;   ///< e_shoff, taken as zero
  FileRange sectionCounts;        ///< e_shnum and e_shstrndx, taken as zero
};

/// The CRC-32 (ISO-HDLC: reflected, polynomial 0xEDB88320) of `bytes`, continued from `crc`.
std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

/// Reads the layout of the ELF file `file`; false when it is none: no ELF identification of a
/// known class and byte order, a header table or segment that does not lie within the file, or
/// no loadable segment.
bool ReadProgramLayout(std::span<const unsigned char> file, ProgramLayout& layout);

/// The offset of `marker` when it stands exactly once in the loaded segments, with the whole
/// stamp inside its segment; else NoStamp.
std::size_t FindStamp(std::span<const unsigned char> file, const ProgramLayout& layout,
                      std::span<const unsigned char, StampMarkerSize> marker);

/// Whether the stamp at `stamp` holds the program's checksum and its complement.
bool StampMatches(std::span<const unsigned char> file, const ProgramLayout& layout,
                  std::size_t stamp);

/// Writes the program's checksum and its complement into the stamp at `stamp`.
void WriteStamp(std::span<unsigned char> file, const ProgramLayout& layout, std::size_t stamp);

}  // namespace twin
