#include "driver/program_stamp.h"

#include <algorithm>
#include <array>
#include <functional>

namespace twin {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

constexpr unsigned char ZeroValue[StampSize - StampMarkerSize] = {};

std::uint32_t ReadLittleEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void WriteLittleEndian(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (unsigned char byte : bytes) crc = CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::size_t FindStamp(std::span<const unsigned char> file,
                      std::span<const unsigned char, StampMarkerSize> marker) {
  std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  auto first = std::search(file.begin(), file.end(), searcher);
  if (first == file.end()) return NoStamp;
  if (std::search(first + 1, file.end(), searcher) != file.end()) return NoStamp;
  std::size_t offset = static_cast<std::size_t>(first - file.begin());
  return file.size() - offset >= StampSize ? offset : NoStamp;
}

std::uint32_t FileChecksum(std::span<const unsigned char> file, std::size_t stamp) {
  std::size_t value = stamp + StampMarkerSize;
  std::uint32_t crc = Crc32(file.first(value));
  crc = Crc32(ZeroValue, crc);
  return Crc32(file.subspan(value + sizeof ZeroValue), crc);
}

bool StampMatches(std::span<const unsigned char> file, std::size_t stamp) {
  const unsigned char* value = file.data() + stamp + StampMarkerSize;
  std::uint32_t stored = ReadLittleEndian(value);
  std::uint32_t complement = ReadLittleEndian(value + 4);
  return stored == ~complement && stored == FileChecksum(file, stamp);
}

void WriteStamp(std::span<unsigned char> file, std::size_t stamp) {
  std::uint32_t crc = FileChecksum(file, stamp);
  unsigned char* value = file.data() + stamp + StampMarkerSize;
  WriteLittleEndian(value, crc);
  WriteLittleEndian(value + 4, ~crc);
}

}  // namespace twin
