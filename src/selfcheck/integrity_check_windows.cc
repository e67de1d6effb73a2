// The self-check on Windows: the image the program was loaded from, as the system names it,
// against the stamp the build wrote into it. The stamp's place in the file follows from its
// address in the loaded image: its distance from the image's base is its relative address.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fatal/fatal.h"
#include "fileio/checked_io.h"
#include "selfcheck/elf_layout.h"
#include "selfcheck/integrity_check.h"
#include "selfcheck/stamp.h"

namespace twin {
namespace {

// The stamp itself: the build's post-link step finds the marker in the program file and fills
// in the value bytes. A constant, so it lies in a loaded section; volatile, so that the compiler
// keeps it whole and never folds its bytes into code, where they would stand a second time.
[[gnu::used]] const volatile unsigned char ProgramStamp[StampSize] = TWIN_STAMP_MARKER;

// The file is read in pieces of this size into one buffer on the stack: no mapping and no
// allocation.
constexpr std::size_t PieceSize = 16 * 1024;

// The longest name Windows gives a file, in UTF-16 units and then in UTF-8 bytes.
constexpr DWORD LongestName = 32768;
wchar_t wideName[LongestName];
char name[3 * LongestName];

bool StampHolds(int fd, const ProgramLayout& layout, std::span<unsigned char, PieceSize> piece) {
  const std::uint64_t address = static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(ProgramStamp) -
      reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)));
  const std::size_t stamp = FileOffsetOf(layout, address, StampSize);
  if (stamp == NoOffset) return false;
  unsigned char bytes[StampSize];
  if (ReadAtChecked(fd, bytes, StampSize, static_cast<FileOffset>(stamp)) != StampSize) return false;
  for (std::size_t i = 0; i < StampMarkerSize; ++i)
    if (bytes[i] != ProgramStamp[i]) return false;
  const std::uint32_t checksum = ProgramChecksum(
      layout, stamp, piece,
      [fd](std::size_t offset, std::size_t size, std::span<unsigned char> into) {
        const std::span<unsigned char> read = into.first(std::min(size, into.size()));
        ReadWholeAt(fd, read.data(), read.size(), static_cast<FileOffset>(offset));
        return std::span<const unsigned char>(read);
      });
  return StampValueHolds(std::span(bytes).subspan<StampMarkerSize>(), checksum);
}

}  // namespace

void CheckProgramIntegrity() {
  const DWORD size = ::GetModuleFileNameW(nullptr, wideName, LongestName);
  if (size == 0 || size >= LongestName) FatalExit(ExitCode::FileNotFound);
  if (::WideCharToMultiByte(CP_UTF8, 0, wideName, -1, name, sizeof name, nullptr, nullptr) == 0)
    FatalExit(ExitCode::FileNotFound);
  const int fd = TryOpenFollowing(name);
  if (fd < 0) FatalExit(SystemErrorCode(static_cast<int>(::GetLastError())));
  const std::size_t fileSize = static_cast<std::size_t>(StatChecked(fd).size);
  alignas(64) unsigned char piece[PieceSize];
  const std::size_t got = ReadAtChecked(fd, piece, std::min(fileSize, PieceSize), 0);
  ProgramLayout layout;
  const bool sound = ReadProgramLayout(std::span(piece, got), fileSize, layout) && layout.pe &&
                     StampHolds(fd, layout, piece);
  CloseChecked(fd);
  if (!sound) FatalExit(ExitCode::DamagedProgram);
}

}  // namespace twin
