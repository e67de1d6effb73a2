#include "driver/run.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "driver/screens.h"
#include "fatal/fatal.h"
#include "runlog/run_log.h"
#include "scan/scan.h"
#include "texts/texts.h"
#include "userbase/user_base.h"

namespace twin {
namespace {

// From this many records on, the run says that only the first ScanLimit are compared.
constexpr std::int64_t LargeBaseCount = 300;

// The run's state, one of each, for the whole run. Every member of the scan's state starts at
// zero, so that its table of prepared records lies in zeroed memory rather than in the program
// file.
UserBase userBase;
RunLog runLog;
ScanState scanState;

void LogEvent(char prefix, const std::string& text) {
  WriteEventLine(runLog, ReadClock(), prefix, text);
}

}  // namespace

[[noreturn]] void RunTwin() {
  ClearWindow();
  // The run-start line carries the time before the banner. It is turned into local time (which
  // loads the time zone where no terminal was taken) once the user base is found, and before
  // the log is touched: a run without a base never loads the zone, and a load that fails hard
  // leaves the log as it was.
  const ClockMoment started = ReadClockMoment();
  ShowBanner();

  FileId base;
  const std::int64_t size = MeasureUserBase(base);
  const ClockReading startedAt = ReadingAt(started);
  OpenRunLog(runLog, base);
  WriteLogHeader(runLog);
  WriteEventLine(runLog, startedAt, '+', TextRunStart());

  std::int64_t userCount = UserCount(size);
  OpenUserBase(userBase);
  ShowUserCount(userCount);
  LogEvent('@', TextUsersLabel() + " " + std::to_string(userCount));
  if (userCount >= LargeBaseCount) {
    ShowLargeBaseNotice();
    LogEvent('#', TextNoticeHead() + " " + TextNoticeMid() + " " + TextNoticeTail());
  }
  ShowSeparator();
  ShowFooter();

  HideCursor();
  scanState.progressSpinner = '/';
  scanState.places = Places.scan;
  MoveCursor(Places.scanStart.column, Places.scanStart.row);
  ScanPairs(scanState, userBase, runLog, userCount);

  LogEvent('@', TextFoundLabel() + " " + std::to_string(scanState.foundCount));
  LogEvent('-', TextRunEnd());
  WriteLogFooter(runLog);

  ShowCursor();
  CloseRunLog(runLog);
  CloseUserBase(userBase);
  ClearWindow();
  ShowClosingBlock();
  SetTextColor(LightGray);
  FatalExit(ExitCode::Success);
}

#ifdef TWIN_FUZZ
void ResetRun() {
  userBase = UserBase{};
  runLog = RunLog{};
  scanState = ScanState{};
  ResetConsole();
}
#endif

}  // namespace twin
