#pragma once
// Bytes as numbers. Eight bytes at a time: a text is looked at a word of eight bytes per step
// where no byte of the word needs a look of its own, and byte by byte from the first word where
// one may. And the little-endian numbers of the program file's stamp.

#include <cstdint>
#include <cstring>

namespace twin {

/// Eight bytes from `bytes`, in memory order, from any address.
inline std::uint64_t LoadWord(const void* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

/// The word whose eight bytes are all `byte`.
constexpr std::uint64_t EveryByte(unsigned char byte) { return 0x0101010101010101u * byte; }

/// Whether some byte of `word` is below `bound` (at most 0x80).
constexpr bool HasByteBelow(std::uint64_t word, unsigned char bound) {
  return ((word - EveryByte(bound)) & ~word & EveryByte(0x80)) != 0;
}

/// Whether some byte of `word` is `byte`.
constexpr bool HasByte(std::uint64_t word, unsigned char byte) {
  return HasByteBelow(word ^ EveryByte(byte), 1);
}

/// A control byte, 0x00-0x1F or 0x7F.
constexpr bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

/// Whether some byte of `word` is a control byte.
constexpr bool HasControlByte(std::uint64_t word) {
  return HasByteBelow(word, 0x20) || HasByte(word, 0x7F);
}

/// The 32-bit number stored little-endian in the four bytes at `p`.
inline std::uint32_t ReadLittleEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace twin
