#include "scan/scan.h"

#include "console/console.h"
#include "console/screen.h"
#include "scan/report.h"

namespace twin {
namespace {

static_assert(ScanLimit <= KeptRecords, "every record of a scan keeps its name and key");

constexpr unsigned char VerticalLine = 179;  // box-drawing light vertical line

void SpinnerStep(ScanState& scan) {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  MoveCursor(SpinnerColumn, 1);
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
  SetWindow(1, ScanAreaTop, ScreenColumns, ScanAreaBottom);
  MoveCursor(scan.scanCursorColumn, scan.scanCursorRow);  // refused while still 0, 0
}

// Reads record n, and makes its printed fields again when its name and key are new. The records
// come thousands a second: the terminal is brought up to date before a read only once a frame.
void ReadPrinted(ScanState& scan, UserBase& base, std::int64_t n) {
  SyncConsoleAfterFrame();
  if (ReadUser(base, n) || !scan.printedMade[n]) {
    scan.printed[n] = Printed(base.displayName.View(), base.phoneKey.View());
    scan.printedMade[n] = true;
  }
}

}  // namespace

void ScanPairs(ScanState& scan, UserBase& base, RunLog& log, std::int64_t& userCount) {
  if (userCount > ScanLimit) userCount = ScanLimit;
  const std::int64_t last = userCount - 1;
  for (std::int64_t i = 0; i <= last; ++i) {
    ReadPrinted(scan, base, i);
    scan.outerName = base.displayName;
    scan.outerKey = base.phoneKey;
    scan.outerPrinted = scan.printed[i];
    SpinnerStep(scan);
    RestoreScanArea(scan);
    const std::int64_t foundBefore = scan.foundCount;
    for (std::int64_t j = 0; j <= last; ++j) {
      ReadPrinted(scan, base, j);
      if (j == i || !(base.phoneKey == scan.outerKey)) continue;
      ReportMatch(log, scan.outerPrinted, scan.printed[j]);
      ++scan.foundCount;
    }
    // Only reports move the cursor in a pass: where the last one left it is where it stands.
    if (scan.foundCount != foundBefore) {
      scan.scanCursorColumn = static_cast<unsigned char>(CursorColumn());
      scan.scanCursorRow = static_cast<unsigned char>(CursorRow());
    }
  }
}

}  // namespace twin
