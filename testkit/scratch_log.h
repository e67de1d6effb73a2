#pragma once
// A run log for programs that draw report lines outside a run (the console test driver, the
// console benchmark, the fuzz targets, the report tests): ReportMatch writes to it as the scan
// does, and nothing is left behind.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "runlog/run_log.h"
#include "scan/report.h"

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

/// A report from the fields as read, as the scan makes it, on a line prepared for it alone.
inline void ReportMatch(RunLog& log, std::string_view outerName, std::string_view outerKey,
                        std::string_view innerName, std::string_view innerKey) {
  ReportLine line;
  PrepareReport(line, Printed(outerName, outerKey));
  twin::ReportMatch(log, line, Printed(innerName, innerKey));
}

}  // namespace twin::testing
