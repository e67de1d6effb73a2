/*
 * Turns the leading bytes of a program file into a ProgramLayout and maps loaded addresses back to
 * file offsets. ReadProgramLayout hands images starting with "MZ" to ReadPeLayout; for ELF it
 * picks a table of field places by file class, then reads each field through ReadField in the
 * file's own byte order. Offsets and sizes found in the file pass Within before they are used.
 * FileOffsetOf works on the ranges a successful read left in `loaded`.
 */
#include "selfcheck/elf_layout.h"

#include <cstring>

#include "selfcheck/pe_layout.h"

namespace twin {
namespace {

// The places of the ELF fields read here, for one file class.
struct ElfClass {
  std::size_t headerSize;
  std::size_t phoff, shoff, phentsize, phnum, shnum;  // in the ELF header
  std::size_t wordSize;                               // of phoff, shoff and the segment fields
  std::size_t entrySize;                              // least size of a program header
  std::size_t type, offset, vaddr, filesz;            // in a program header
};

// Values follow the member order above: in the 64-bit row, phnum is the two bytes at 0x38 and a
// program header's filesz starts at 32.
constexpr ElfClass Elf64 = {64, 0x20, 0x28, 0x36, 0x38, 0x3C, 8, 56, 0, 8, 16, 32};
constexpr ElfClass Elf32 = {52, 0x1C, 0x20, 0x2A, 0x2C, 0x30, 4, 32, 0, 4, 8, 16};
constexpr std::uint64_t LoadableSegment = 1;  // PT_LOAD

// An unsigned field of `size` bytes at `p`, in the file's byte order.
std::uint64_t ReadField(const unsigned char* p, std::size_t size, bool bigEndian) {
  std::uint64_t value = 0;
  // Byte i of the result has weight 256^i, so big-endian fields are picked from the far end: bytes
  // 01 02 give 0x0201 little-endian and 0x0102 big-endian.
  for (std::size_t i = 0; i < size; ++i)
    value |= std::uint64_t{p[bigEndian ? size - 1 - i : i]} << (8 * i);
  return value;
}

// Whether `size` bytes from `offset` lie within a file of `fileSize` bytes.
bool Within(std::uint64_t offset, std::uint64_t size, std::size_t fileSize) {
  // Subtracting after the first test cannot wrap, whereas offset + size could for huge 64-bit
  // fields.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

bool ReadProgramLayout(std::span<const unsigned char> head, std::size_t fileSize,
                       ProgramLayout& layout) {
  layout = {};
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return ReadPeLayout(head, fileSize, layout);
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
  // The loop reads entries from `head`, so the table must fit there, not merely in the file. Both
  // factors are 16-bit, so the product cannot overflow: 13 entries of 56 bytes at offset 64 need
  // 792 bytes. Larger entries are accepted and stepped over by their stated size.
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
    // A 17th loadable segment fails here, as `loaded` is full at 16. A false return can leave the
    // layout partly filled.
    if (!layout.loaded.Add(segment) || !layout.covered.Add(segment)) return false;
  }
  layout.sectionTableOffset = {c.shoff, c.wordSize};
  // Four bytes span two adjacent 16-bit fields, the second right after shnum.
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
  return NoOffset;
}

}  // namespace twin
