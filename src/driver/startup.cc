#include "driver/startup.h"

#include <fcntl.h>

#include <cstddef>

#include "driver/program_stamp.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace twin {
namespace {

// The stamp itself: the build's post-link step finds the marker in the program file and fills
// in the value bytes. A constant, so it lies in a loaded segment; volatile, so that the
// compiler keeps it whole and never folds its bytes into code, where they would stand a second
// time.
[[gnu::used]] const volatile unsigned char ProgramStamp[StampSize] = TWIN_STAMP_MARKER;

}  // namespace

void GuardProcess() {
#ifdef __linux__
  // Cannot fail with these arguments.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void CheckProgramIntegrity() {
#ifdef __linux__
  // The link names the running program's own file, even once the process is non-dumpable.
  const int fd = OpenSystemLinkChecked("/proc/self/exe", O_RDONLY);
  const std::size_t size = static_cast<std::size_t>(StatChecked(fd).st_size);
  if (size == 0) FatalExit(ExitCode::DamagedProgram);
  const unsigned char* mapped = MapFileChecked(fd, size);
  CloseChecked(fd);

  unsigned char marker[StampMarkerSize];
  for (std::size_t i = 0; i < StampMarkerSize; ++i) marker[i] = ProgramStamp[i];
  // Only what runs is checked: the headers and the loaded segments (see program_stamp.h).
  std::span<const unsigned char> file(mapped, size);
  ProgramLayout layout;
  std::size_t stamp = ReadProgramLayout(file, layout) ? FindStamp(file, layout, marker) : NoStamp;
  bool sound = stamp != NoStamp && StampMatches(file, layout, stamp);
  UnmapFile(mapped, size);
  if (!sound) FatalExit(ExitCode::DamagedProgram);
#endif
}

}  // namespace twin
