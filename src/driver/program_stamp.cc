#include "driver/program_stamp.h"

#include <array>
#include <cstring>

namespace twin {
namespace {

// Slicing by eight: Tables[k][n] is the CRC step of byte n followed by k zero bytes, so that
// eight bytes are folded in with eight look-ups.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  return tables;
}

constexpr CrcTables Tables = MakeCrcTables();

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
  const unsigned char* p = bytes.data();
  std::size_t size = bytes.size();
  for (; size >= 8; size -= 8, p += 8) {
    std::uint32_t low = crc ^ ReadLittleEndian(p);
    std::uint32_t high = ReadLittleEndian(p + 4);
    crc = Tables[7][low & 0xFF] ^ Tables[6][(low >> 8) & 0xFF] ^ Tables[5][(low >> 16) & 0xFF] ^
          Tables[4][low >> 24] ^ Tables[3][high & 0xFF] ^ Tables[2][(high >> 8) & 0xFF] ^
          Tables[1][(high >> 16) & 0xFF] ^ Tables[0][high >> 24];
  }
  for (; size > 0; --size, ++p) crc = Tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::size_t FindStamp(std::span<const unsigned char> file,
                      std::span<const unsigned char, StampMarkerSize> marker) {
  // memchr and memcmp keep this fast in unoptimised builds too, where the program checks a
  // file of megabytes at every start.
  std::size_t found = NoStamp;
  const unsigned char* begin = file.data();
  const unsigned char* end = begin + file.size();
  for (const unsigned char* p = begin; p < end; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, marker[0], static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    if (static_cast<std::size_t>(end - p) < StampMarkerSize) break;
    if (std::memcmp(p, marker.data(), StampMarkerSize) != 0) continue;
    if (found != NoStamp) return NoStamp;  // a second marker: no single stamp
    found = static_cast<std::size_t>(p - begin);
  }
  return found != NoStamp && file.size() - found >= StampSize ? found : NoStamp;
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
