#pragma once
// The stamp by which the program checks its own file. The build writes into the program file,
// behind a marker, the CRC-32 of the whole file (with the stamp's eight value bytes taken as
// zero) and that CRC's complement. An unstamped program holds zeros there, which never pass.

#include <cstddef>
#include <cstdint>
#include <span>

// The marker, 12 bytes. A macro rather than a constant so that no copy of it lands in the
// program file beside the stamp itself: the stamp must be the marker's only occurrence.
#define TWIN_STAMP_MARKER "\x7FTWIN-CRC32\x01"

namespace twin {

constexpr std::size_t StampMarkerSize = 12;
constexpr std::size_t StampSize = StampMarkerSize + 8;  ///< marker, CRC, complement (LE)
constexpr std::size_t NoStamp = static_cast<std::size_t>(-1);

/// The CRC-32 (ISO-HDLC: reflected, polynomial 0xEDB88320) of `bytes`, continued from `crc`.
std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

/// The offset of `marker` in `file` when it stands there exactly once, else NoStamp.
std::size_t FindStamp(std::span<const unsigned char> file,
                      std::span<const unsigned char, StampMarkerSize> marker);

/// The CRC-32 of `file` with the value bytes of the stamp at `stamp` taken as zero.
std::uint32_t FileChecksum(std::span<const unsigned char> file, std::size_t stamp);

/// Whether the stamp at `stamp` holds the file's checksum and its complement.
bool StampMatches(std::span<const unsigned char> file, std::size_t stamp);

/// Writes the file's checksum and its complement into the stamp at `stamp`.
void WriteStamp(std::span<unsigned char> file, std::size_t stamp);

}  // namespace twin
