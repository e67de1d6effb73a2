#pragma once
// The stamp by which the program checks its own file. The check covers what runs: the ELF
// header (with the three fields that locate the section table taken as zero), the program
// header table and the file bytes of every loadable segment; in a PE image, what pe_layout.h
// says. Bytes that do not run (section tables, symbols, debug data, a signature, anything
// appended) are not part of it, so stripping, splitting off debug data or signing leaves the
// check passing. The build writes into the program file, behind a marker inside a loaded
// segment, the CRC-32 of those bytes (with the stamp's eight value bytes taken as zero) and that
// CRC's complement. An unstamped program holds zeros there, which never pass.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "selfcheck/elf_layout.h"

// The marker, 12 bytes. A macro rather than a constant so that no copy of it lands in the
// program's loaded bytes beside the stamp itself: the stamp must be the marker's only
// occurrence there.
#define TWIN_STAMP_MARKER "\x7FTWIN-CRC32\x01"

namespace twin {

constexpr std::size_t StampMarkerSize = 12;
constexpr std::size_t StampSize = StampMarkerSize + 8;  ///< marker, CRC, complement (LE)
constexpr std::size_t NoStamp = NoOffset;

/// The offset of `marker` when it stands exactly once in the loaded segments, with the whole
/// stamp inside its segment; else NoStamp.
std::size_t FindStamp(std::span<const unsigned char> file, const ProgramLayout& layout,
                      std::span<const unsigned char, StampMarkerSize> marker);

/// The holes of the checksum: the bytes of e_shoff, e_shnum, e_shstrndx and the value bytes of
/// the stamp at `stamp`, which it takes as zero; sorted by offset.
std::array<FileRange, 3> ChecksumHoles(const ProgramLayout& layout, std::size_t stamp);

/// The CRC of `piece`, the file's bytes from `offset`, continued from `crc`, with the bytes of
/// `holes` in it taken as zero.
std::uint32_t PieceCrc(std::span<const unsigned char> piece, std::size_t offset,
                       const std::array<FileRange, 3>& holes, std::uint32_t crc);

/// The program's checksum: the CRC-32 of the layout's covered bytes in order, the holes taken
/// as zero. `read(offset, size, buffer)` gives the file's bytes from `offset`, at least one and
/// at most `size`: where they already lie in memory as in the file, or read into `buffer`; so
/// that a file of any size needs no more memory than the buffer, and bytes at hand are not
/// copied.
template <typename ReadAt>
std::uint32_t ProgramChecksum(const ProgramLayout& layout, std::size_t stamp,
                              std::span<unsigned char> buffer, ReadAt&& read) {
  const std::array<FileRange, 3> holes = ChecksumHoles(layout, stamp);
  std::uint32_t crc = 0;
  for (const FileRange& range : layout.covered)
    for (std::size_t done = 0; done < range.size;) {
      const std::span<const unsigned char> piece =
          read(range.offset + done, range.size - done, buffer);
      crc = PieceCrc(piece, range.offset + done, holes, crc);
      done += piece.size();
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
