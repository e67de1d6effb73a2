#pragma once
// Where the parts of a program file that run lie. For an ELF file: its header, its program
// header table and the file bytes of each loadable segment; for a PE image (pe_layout.h), the
// parts of its headers and the sections that the loader maps. Read from bytes, for any class and
// byte order, so that the stamp tool reads a program built for another machine.

#include <cstddef>
#include <cstdint>
#include <span>

namespace twin {

/// No offset in the file.
constexpr std::size_t NoOffset = static_cast<std::size_t>(-1);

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

/// Where the parts of a program file that run lie: an ELF file (ELF64 or ELF32, either byte
/// order) or a PE image (PE32+ or PE32).
struct ProgramLayout {
  bool pe = false;
  /// ELF: the ELF header, the program header table, then each loadable segment's file bytes, in
  /// the table's order. PE: as pe_layout.h says.
  RangeList<6 + 3 * MaxLoadedSegments> covered;
  /// The loadable segments (ELF, at p_vaddr) or the mapped sections (PE, at their address
  /// relative to the image's base).
  RangeList<MaxLoadedSegments> loaded;
  FileRange sectionTableOffset;         ///< ELF: e_shoff, taken as zero
  FileRange sectionCounts;              ///< ELF: e_shnum and e_shstrndx, taken as zero
};

/// Reads the layout of an ELF file of `fileSize` bytes from `head`, its first bytes, which
/// must hold the ELF header and the program header table (or of a PE image, whose headers and
/// section table it must hold: ReadPeLayout). False when it is no such file: no ELF
/// identification of a known class and byte order, a header table that does not lie within
/// `head`, a segment that does not lie within the file, no loadable segment or more than
/// MaxLoadedSegments.
bool ReadProgramLayout(std::span<const unsigned char> head, std::size_t fileSize,
                       ProgramLayout& layout);

/// The same from the whole file.
bool ReadProgramLayout(std::span<const unsigned char> file, ProgramLayout& layout);

/// The file offset of the loaded address `address` when it lies in the file bytes of a
/// loadable segment, with `size` bytes after it there; else NoOffset.
std::size_t FileOffsetOf(const ProgramLayout& layout, std::uint64_t address, std::size_t size);

}  // namespace twin
