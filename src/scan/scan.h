#pragma once
// The pairwise scan: every ordered pair of different records among the first ScanLimit whose
// phone keys are equal is reported, each record read again from the file for every comparison.
//
// The hot path. The worst case, 250 records of one key, makes 62,750 record reads and 62,250
// reports; a report costs at most 400 instructions beyond the floor of the system calls a run
// cannot avoid (`make bench-callgrind`), and the whole run at most 1.10 times the floor
// program's time (`make bench`). Per comparison: the record read (ReadUser, one pread) and its
// prepared record (Prepare: the name and phone bytes compared with those it was made from), then
// the keys compared. Per report: the clock read (ReadClock), the prepared row patched
// (PatchReport), the line stored as cells (WriteCellLine, console/cell_line_writer.h), the line
// end, whose scroll of the full-width scan area renumbers rows (WriteLineEnd), and the log line
// (MatchLineBytes, then one write, AppendWhole). Each step keeps its rare cases (a new second,
// a control byte, a narrow window, a pending break, a file that can wait) apart from that path.

#include <cstdint>

#include "runlog/run_log.h"
#include "scan/prepared.h"
#include "scan/report.h"
#include "userbase/user_base.h"

namespace twin {

struct ScreenPlace {
  int column, row;  ///< 1-based, on the whole screen
};

/// Where the scan draws: the spinner's cell and the scan area's rows, of the whole width.
struct ScanPlaces {
  ScreenPlace spinner;
  int areaTop, areaBottom;
};

struct ScanState {
  ScanPlaces places = {};             ///< set before the scan
  unsigned char progressSpinner = 0;  ///< set before the scan
  std::int64_t foundCount = 0;
  unsigned char scanCursorColumn = 0;  ///< 0, 0 until the first report
  unsigned char scanCursorRow = 0;
  unsigned char outerKey[KeyBytes] = {};  ///< the pass's outer key, as its outer record was read
  ReportLine report = {};                 ///< prepared for the pass's outer record
  PreparedRecords prepared = {};
};

/// Caps userCount at ScanLimit, then runs one pass per record: spinner, scan area, comparisons.
/// After at least one pass the scan area is the current window.
void ScanPairs(ScanState& scan, UserBase& base, RunLog& log, std::int64_t& userCount);

}  // namespace twin
