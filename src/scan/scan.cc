#include "scan/scan.h"

#include <cstring>

#include "console/console.h"
#include "console/screen.h"

namespace twin {
namespace {

constexpr unsigned char VerticalLine = 179;  // box-drawing light vertical line

void SpinnerStep(ScanState& scan) {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  MoveCursor(scan.places.spinner.column, scan.places.spinner.row);
  char shown = static_cast<char>(scan.progressSpinner);
  WriteText(std::string_view(&shown, 1));
  switch (scan.progressSpinner) {
    case '/': scan.progressSpinner = '-'; break;
    case '-': scan.progressSpinner = '\\'; break;
    case '\\': scan.progressSpinner = VerticalLine; break;
    default: scan.progressSpinner = '/'; break;
  }
}

void RestoreScanArea(const ScanState& scan) {
  SetWindow(1, scan.places.areaTop, ScreenColumns, scan.places.areaBottom);
  MoveCursor(scan.scanCursorColumn, scan.scanCursorRow);  // refused while still 0, 0
}

// The records come thousands a second: before a read the terminal is brought up to date only
// once a frame has passed since its last update.
const UserRecord& ReadRecord(UserBase& base, std::int64_t n) {
  SyncConsoleAfterFrame();
  return ReadUser(base, n);
}

}  // namespace

void ScanPairs(ScanState& scan, UserBase& base, RunLog& log, std::int64_t& userCount) {
  if (userCount > ScanLimit) userCount = ScanLimit;
  const std::int64_t last = userCount - 1;
  for (std::int64_t i = 0; i <= last; ++i) {
    const PreparedRecord& outer = Prepare(scan.prepared, i, ReadRecord(base, i));
    // The pass keeps its outer key and fields as read now, whatever a later read of the record
    // finds.
    std::memcpy(scan.outerKey, outer.key, KeyBytes);
    PrepareReport(scan.report, outer.printed);
    SpinnerStep(scan);
    RestoreScanArea(scan);
    const std::int64_t foundBefore = scan.foundCount;
    auto compare = [&](std::int64_t j) {
      const PreparedRecord& inner = Prepare(scan.prepared, j, ReadRecord(base, j));
      if (std::memcmp(inner.key, scan.outerKey, KeyBytes) != 0) return;
      ReportMatch(log, scan.report, inner.printed);
      ++scan.foundCount;
    };
    // Every record is read again, the outer one too, which is not compared with itself.
    for (std::int64_t j = 0; j < i; ++j) compare(j);
    Prepare(scan.prepared, i, ReadRecord(base, i));
    for (std::int64_t j = i + 1; j <= last; ++j) compare(j);
    // Only reports move the cursor in a pass: where the last one left it is where it stands.
    if (scan.foundCount != foundBefore) {
      scan.scanCursorColumn = static_cast<unsigned char>(CursorColumn());
      scan.scanCursorRow = static_cast<unsigned char>(CursorRow());
    }
  }
}

}  // namespace twin
