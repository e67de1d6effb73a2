#pragma once
// A run log for programs that draw report lines outside a run (the console test driver, the
// console benchmark): ReportMatch (single_report.h) writes to it as the scan does, and nothing
// is left behind.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runlog/run_log.h"

namespace twin::testing {

/// Opens the log in a fresh folder under $TMPDIR (or /tmp), then removes the file and the
/// folder at once: the log lives on its open handle until the process ends. The current folder
/// is the same afterwards. False when the folder cannot be had.
inline bool OpenScratchRunLog(RunLog& log) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/twin-scratch-XXXXXX";
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || ::mkdtemp(dir.data()) == nullptr) return false;
  const bool entered = ::chdir(dir.c_str()) == 0;
  if (entered) {
    OpenRunLog(log);  // OpenRunLog works on the current folder
    ::unlink(RunLogName);
  }
  const bool back = ::fchdir(here) == 0;
  ::close(here);
  ::rmdir(dir.c_str());
  return entered && back;
}

}  // namespace twin::testing
