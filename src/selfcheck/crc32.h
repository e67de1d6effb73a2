#pragma once
// The CRC-32 of the program's self-check, by table or, where the processor has it, by carry-less
// multiplication.

#include <cstdint>
#include <span>

namespace twin {

/// The CRC-32 (ISO-HDLC: reflected, polynomial 0xEDB88320) of `bytes`, continued from `crc`.
std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

}  // namespace twin
