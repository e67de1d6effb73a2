#include "selfcheck/pe_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace twin {
namespace {

// The places of the fields read here. In the optional header: the first field not covered, the
// first covered again, the data directories (PE32+ and PE32).
constexpr std::size_t SizeOfImage = 56, Subsystem = 68;
constexpr std::size_t DirectoriesPlus = 112, Directories32 = 96;
constexpr std::size_t CertificateDirectory = 4, DebugDirectory = 6;
// In a section header: its size in memory, its address, its size in the file, its place in the
// file, its flags.
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t VirtualSize = 8, VirtualAddress = 12, RawSize = 16, RawPointer = 20,
                      Characteristics = 36;

std::uint64_t Little(const unsigned char* p, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  return value;
}

bool Within(std::uint64_t offset, std::uint64_t size, std::size_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

/// Whether a section holds debug data, which strip removes: named ".debug..." or, with a name
/// longer than eight bytes, "/" and the place of its name in the symbol table's strings, which
/// only debug sections of an image have.
bool IsDebugSection(const unsigned char* header) {
  return std::memcmp(header, ".debug", 6) == 0 || header[0] == '/';
}

}  // namespace

bool ReadPeLayout(std::span<const unsigned char> head, std::size_t fileSize, ProgramLayout& layout) {
  layout = {};
  if (head.size() < 0x40) return false;
  const std::uint64_t signature = Little(head.data() + 0x3C, 4);
  if (!Within(signature, 24, head.size()) || std::memcmp(head.data() + signature, "PE\0\0", 4) != 0)
    return false;
  const unsigned char* fileHeader = head.data() + signature + 4;
  const std::uint64_t sections = Little(fileHeader + 2, 2);
  const std::uint64_t optionalSize = Little(fileHeader + 16, 2);
  const std::uint64_t optional = signature + 24;
  if (optionalSize < 2 || !Within(optional, optionalSize, head.size())) return false;
  const std::uint64_t magic = Little(head.data() + optional, 2);
  if (magic != 0x20B && magic != 0x10B) return false;
  const std::uint64_t directories = optional + (magic == 0x20B ? DirectoriesPlus : Directories32);
  const std::uint64_t optionalEnd = optional + optionalSize;
  if (directories > optionalEnd) return false;
  const std::uint64_t count = Little(head.data() + directories - 4, 4);
  if (count > (optionalEnd - directories) / 8) return false;
  const std::uint64_t table = optionalEnd;
  if (!Within(table, sections * SectionHeaderSize, head.size())) return false;

  layout.pe = true;
  // The bytes from `from` to `to`, when there are any; false when the list is full.
  auto cover = [&layout](std::uint64_t from, std::uint64_t to) {
    return to <= from || layout.covered.Add({static_cast<std::size_t>(from),
                                             static_cast<std::size_t>(to - from)});
  };
  const std::uint64_t directoriesEnd = directories + 8 * count;
  const std::uint64_t certificate = std::min(directories + 8 * CertificateDirectory, directoriesEnd);
  const std::uint64_t debug = std::min(directories + 8 * DebugDirectory, directoriesEnd);
  cover(optional, optional + SizeOfImage);
  cover(optional + Subsystem, directories);
  cover(directories, certificate);
  cover(std::min(certificate + 8, directoriesEnd), debug);
  cover(std::min(debug + 8, directoriesEnd), directoriesEnd);
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t at = table + i * SectionHeaderSize;
    const unsigned char* header = head.data() + at;
    if (IsDebugSection(header)) continue;
    const std::uint64_t size = std::min(Little(header + VirtualSize, 4), Little(header + RawSize, 4));
    const std::uint64_t offset = Little(header + RawPointer, 4);
    if (!cover(at, at + RawPointer) || !cover(at + Characteristics, at + SectionHeaderSize))
      return false;
    if (size == 0) continue;  // no bytes in the file: zeros in memory
    if (!Within(offset, size, fileSize)) return false;
    const FileRange section = {static_cast<std::size_t>(offset), static_cast<std::size_t>(size),
                               Little(header + VirtualAddress, 4)};
    if (!layout.loaded.Add(section) || !layout.covered.Add(section)) return false;
  }
  return !layout.loaded.empty();
}

}  // namespace twin
