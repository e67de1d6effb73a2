#pragma once
// The pairwise scan: every ordered pair of different records among the first ScanLimit whose
// phone keys are equal is reported, each record read again from the file for every comparison.

#include <cstdint>

#include "runlog/run_log.h"
#include "scan/report.h"
#include "userbase/user_base.h"

namespace twin {

constexpr std::int64_t ScanLimit = 250;

/// The spinner at column 78 of row 1 and the scan area, rows 10 to 20 of the whole width.
constexpr int SpinnerColumn = 78;
constexpr int ScanAreaTop = 10;
constexpr int ScanAreaBottom = 20;

struct ScanState {
  std::int64_t foundCount = 0;
  unsigned char scanCursorColumn = 0;  ///< 0, 0 until the first report
  unsigned char scanCursorRow = 0;
  /// Set before the scan. Zero, as every member starts, so that the run's state lies in zeroed
  /// memory rather than in the program file.
  unsigned char progressSpinner = 0;
  FieldString outerName;
  FieldString outerKey;
  PrintedFields outerPrinted;  ///< the pass's outer name and key as printed, kept for the pass
  /// Each record's name and key as reports print them, made again whenever ReadUser derives
  /// them anew: the scan reads each record once a pass, and only the scan reads records.
  PrintedFields printed[ScanLimit];
  bool printedMade[ScanLimit] = {};
};

/// Caps userCount at ScanLimit, then runs one pass per record: spinner, scan area, comparisons.
/// After at least one pass the scan area is the current window.
void ScanPairs(ScanState& scan, UserBase& base, RunLog& log, std::int64_t& userCount);

}  // namespace twin
