#include "selfcheck/integrity_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fatal/fatal.h"
#include "fileio/checked_io.h"
#include "selfcheck/elf_layout.h"
#include "selfcheck/stamp.h"

#ifdef __linux__
#include <link.h>
#include <sys/auxv.h>

// The running program's own ELF header: the linker places this symbol at the start of the first
// loaded segment, where the headers are loaded as they stand in the file.
extern "C" [[gnu::visibility("hidden")]] const unsigned char __ehdr_start[];

// The stamp itself: the build's post-link step finds the marker (TWIN_STAMP_MARKER, spelled
// out) in the program file and fills in the value bytes. It lies in a section that is never
// written, so its bytes are read from memory. Defined in assembly, so that the compiler never
// sees its bytes: none is folded into code or recorded in debug data, where the marker would
// stand a second time.
asm(R"(
  .pushsection .rodata.twin_program_stamp, "a"
  .globl twin_program_stamp
  .hidden twin_program_stamp
twin_program_stamp:
  .ascii "\177TWIN-CRC32\001"
  .zero 8
  .popsection
)");
extern "C" [[gnu::visibility("hidden")]] const unsigned char twin_program_stamp[twin::StampSize];

#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWIN_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TWIN_HAS_ADDRESS_SANITIZER
#define TWIN_HAS_ADDRESS_SANITIZER 0
#endif

namespace twin {
namespace {

#ifdef __linux__

// The program file is read in pieces of this size into one buffer on the stack: no mapping and
// no allocation, so that neither a limit on the address space nor the file's size has any say
// in the check, and it touches one page of the stack only. The first piece holds the ELF header
// and the program header table, which every linker puts right behind it.
constexpr std::size_t PieceSize = 4 * 1024;

// The page that holds the running program's ELF header is loaded whole.
constexpr std::size_t LeastPageSize = 4096;

/// Whether `head`, the first bytes of a file of layout `layout`, starts with the running
/// program's own ELF header and program header table: the file it was loaded from (or a copy).
bool IsThisProgram(std::span<const unsigned char> head, const ProgramLayout& layout) {
  const FileRange header = layout.covered[0], table = layout.covered[1];
  if (std::memcmp(head.data(), __ehdr_start, header.size) != 0) return false;
  // The same header: the table lies where it does in the program, in memory as in the file.
  return table.offset + table.size > LeastPageSize ||
         std::memcmp(head.data() + table.offset, __ehdr_start + table.offset, table.size) == 0;
}

/// Where the running program holds the file bytes `offset`..`offset + size` as they stand in the
/// file, or null: bytes of a segment that is never written (no relocation or initialisation
/// changes it) are read from memory, which saves the system calls and the copies of reading
/// them again; a writable segment's bytes are read from the file. The program headers in memory
/// are the file's (IsThisProgram).
const unsigned char* LoadedAsInFile(std::size_t offset, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__) || TWIN_HAS_ADDRESS_SANITIZER
  // The sanitizer takes a read across the program's own objects for an overflow: from the file.
  static_cast<void>(offset);
  static_cast<void>(size);
  return nullptr;
#endif
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(__ehdr_start);
  const auto* table = reinterpret_cast<const ElfW(Phdr)*>(__ehdr_start + header->e_phoff);
  const ElfW(Phdr)* end = table + header->e_phnum;
  const ElfW(Phdr)* first = std::find_if(table, end, [](const ElfW(Phdr)& p) {
    return p.p_type == PT_LOAD && p.p_offset == 0;
  });
  if (first == end) return nullptr;
  for (const ElfW(Phdr)* p = table; p != end; ++p) {
    if (p->p_type != PT_LOAD || (p->p_flags & PF_W) != 0) continue;
    if (offset < p->p_offset || offset - p->p_offset > p->p_filesz ||
        size > p->p_filesz - (offset - p->p_offset))
      continue;
    return __ehdr_start + (p->p_vaddr - first->p_vaddr) + (offset - p->p_offset);
  }
  return nullptr;
}

/// Whether the stamp in the program file `fd` holds its checksum. The stamp lies where the
/// loader put twin_program_stamp, found in the file through the loaded segments.
bool StampHolds(int fd, const ProgramLayout& layout, std::span<unsigned char, PieceSize> piece) {
  const FileRange* first = std::find_if(layout.loaded.begin(), layout.loaded.end(),
                                        [](const FileRange& s) { return s.offset == 0; });
  if (first == layout.loaded.end()) return false;
  const unsigned char* const inMemory = twin_program_stamp;
  const std::uint64_t address = first->address + static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(inMemory) - reinterpret_cast<std::uintptr_t>(__ehdr_start));
  const std::size_t stamp = FileOffsetOf(layout, address, StampSize);
  if (stamp == NoOffset) return false;
  unsigned char fromFile[StampSize];
  const unsigned char* bytes = LoadedAsInFile(stamp, StampSize);
  if (bytes == nullptr) {
    if (ReadAtChecked(fd, fromFile, StampSize, static_cast<FileOffset>(stamp)) != StampSize)
      return false;
    bytes = fromFile;
  }
  for (std::size_t i = 0; i < StampMarkerSize; ++i)
    if (bytes[i] != inMemory[i]) return false;
  const std::uint32_t checksum = ProgramChecksum(
      layout, stamp, piece,
      [fd](std::size_t offset, std::size_t size, std::span<unsigned char> into) {
        if (const unsigned char* loaded = LoadedAsInFile(offset, size))
          return std::span<const unsigned char>(loaded, size);
        const std::span<unsigned char> read = into.first(std::min(size, into.size()));
        ReadWholeAt(fd, read.data(), read.size(), static_cast<FileOffset>(offset));
        return std::span<const unsigned char>(read);
      });
  return StampValueHolds(
      std::span<const unsigned char, StampSize>(bytes, StampSize).subspan<StampMarkerSize>(),
      checksum);
}

#endif

}  // namespace

void CheckProgramIntegrity() {
#ifdef __linux__
  // The names the system knows the program's file by: the path the system was given at exec,
  // which the loader sets to the program's when it started it; /proc/self/exe (the running
  // program's own file, even once the process is non-dumpable, and the file itself should the
  // path name another by now), which is missing without /proc and names the loader when the
  // program was started through it; and the program's name as started. The first that is a
  // regular file whose headers are this program's is checked: what runs is read from memory
  // (IsThisProgram), so a name only has to lead to a file with this program's headers. The path
  // comes first as it costs least: opening /proc/self/exe makes the system set up the process's
  // entries in /proc, some 3% of the whole start-up.
  const char* const names[] = {reinterpret_cast<const char*>(::getauxval(AT_EXECFN)),
                               "/proc/self/exe", program_invocation_name};
  int firstError = 0;
  for (const char* name : names) {
    if (name == nullptr || name[0] == '\0') continue;
    const int fd = TryOpenFollowing(name);
    if (fd < 0) {
      if (firstError == 0) firstError = errno;
      continue;
    }
    const FileStatus status = StatChecked(fd);
    if (status.kind != FileKind::Regular) {  // what the name leads to now is not a program file
      CloseChecked(fd);
      continue;
    }
    const std::size_t size = static_cast<std::size_t>(status.size);
    alignas(64) unsigned char piece[PieceSize];
    const std::size_t got = ReadAtChecked(fd, piece, std::min(size, PieceSize), 0);
    ProgramLayout layout;
    if (ReadProgramLayout(std::span(piece, got), size, layout) &&
        IsThisProgram(std::span(piece, got), layout)) {
      const bool sound = StampHolds(fd, layout, piece);
      CloseChecked(fd);
      if (!sound) FatalExit(ExitCode::DamagedProgram);
      return;
    }
    CloseChecked(fd);
  }
  // No name leads to this program's file: the first refusal says why, else it is not found.
  FatalExit(firstError != 0 ? SystemErrorCode(firstError) : ExitCode::FileNotFound);
#endif
}

}  // namespace twin
