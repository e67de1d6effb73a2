#pragma once
// A small ELF program file of either class and byte order, for the tests of the stamp and of the
// self-check.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "selfcheck/stamp.h"

namespace twin::testing {

// Writes `value` into `size` bytes at `offset`, in the given byte order.
inline void Put(std::string& file, std::size_t offset, std::size_t size, std::uint64_t value, bool big) {
  for (std::size_t i = 0; i < size; ++i)
    file[offset + (big ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i));
}

// A small ELF file: the header, a program header table of a loadable segment and a note that is
// not loaded, the segment's bytes ("code" around a stamp), then bytes no segment loads, where
// the header's section-table fields point.
struct SmallElf {
  bool elf64 = true;
  bool big = false;
  std::string file;
  std::size_t segment = 0, segmentSize = 0, stamp = 0, unloaded = 0;
  std::size_t table = 0;       // the program header table
  std::size_t shoff = 0, shnum = 0, shstrndx = 0;
};

inline SmallElf MakeElf(bool elf64, bool big) {
  SmallElf e;
  e.elf64 = elf64;
  e.big = big;
  const std::size_t word = elf64 ? 8 : 4, headerSize = elf64 ? 64 : 52, entrySize = elf64 ? 56 : 32;
  e.table = headerSize;
  e.segment = e.table + 2 * entrySize;
  const std::string code = "code, 16 bytes: " + std::string(TWIN_STAMP_MARKER, StampMarkerSize) +
                           std::string(8, '\0') + "data after";
  e.segmentSize = code.size();
  e.stamp = e.segment + 16;
  e.unloaded = e.segment + e.segmentSize;
  e.file = std::string(e.segment, '\0') + code + "section table and symbols";
  std::string& f = e.file;
  std::memcpy(f.data(), "\x7F" "ELF", 4);
  f[4] = elf64 ? 2 : 1;
  f[5] = big ? 2 : 1;
  f[6] = 1;
  e.shoff = elf64 ? 0x28 : 0x20;
  e.shnum = elf64 ? 0x3C : 0x30;
  e.shstrndx = e.shnum + 2;
  Put(f, 0x10, 2, 2, big);                      // e_type: an executable
  Put(f, 0x18, word, 0x401000, big);            // e_entry
  Put(f, elf64 ? 0x20 : 0x1C, word, e.table, big);  // e_phoff
  Put(f, e.shoff, word, e.unloaded, big);       // e_shoff
  Put(f, elf64 ? 0x36 : 0x2A, 2, entrySize, big);  // e_phentsize
  Put(f, elf64 ? 0x38 : 0x2C, 2, 2, big);       // e_phnum
  Put(f, e.shnum, 2, 3, big);
  Put(f, e.shstrndx, 2, 2, big);
  const std::size_t offset = elf64 ? 8 : 4, filesz = elf64 ? 32 : 16;
  Put(f, e.table, 4, 1, big);  // PT_LOAD
  Put(f, e.table + offset, word, e.segment, big);
  Put(f, e.table + 2 * word, word, 0x401000, big);  // p_vaddr: the entry point starts it
  Put(f, e.table + filesz, word, e.segmentSize, big);
  Put(f, e.table + entrySize, 4, 4, big);  // PT_NOTE over the unloaded bytes: not covered
  Put(f, e.table + entrySize + offset, word, e.unloaded, big);
  Put(f, e.table + entrySize + filesz, word, f.size() - e.unloaded, big);
  return e;
}

}  // namespace twin::testing
