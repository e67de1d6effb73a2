#include "driver/run.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/layout.h"
#include "fatal/fatal.h"
#include "runlog/run_log.h"
#include "scan/scan.h"
#include "texts/texts.h"
#include "userbase/user_base.h"

namespace twin {
namespace {

// The run's state, one of each, for the whole run.
UserBase userBase;
RunLog runLog;
ScanState scanState;

void LogEvent(char prefix, const std::string& text) {
  runLog.clock = ReadClock();
  WriteEventLine(runLog, prefix, text);
}

}  // namespace

[[noreturn]] void RunTwin() {
  ClearWindow();
  runLog.clock = ReadClock();  // the run-start line carries the time before the banner
  ShowBanner();

  const std::int64_t size = MeasureUserBase();
  OpenRunLog(runLog);
  WriteLogHeader(runLog);
  WriteEventLine(runLog, '+', TextRunStart());

  std::int32_t userCount = UserCount(size);
  OpenUserBase(userBase);
  ShowUserCount(userCount);
  LogEvent('@', TextUsersLabel() + " " + std::to_string(userCount));
  if (userCount > 299) {
    ShowLargeBaseNotice();
    LogEvent('#', TextNoticeHead() + " " + TextNoticeMid() + " " + TextNoticeTail());
  }
  ShowSeparator();
  ShowFooter();

  HideCursor();
  scanState.progressSpinner = '/';
  MoveCursor(2, 1);
  ScanPairs(scanState, userBase, runLog, userCount);

  LogEvent('@', TextFoundLabel() + " " + std::to_string(scanState.foundCount));
  LogEvent('-', TextRunEnd());
  WriteLogFooter(runLog);

  ShowCursor();
  CloseRunLog(runLog);
  CloseUserBase(userBase);
  ClearWindow();
  ShowClosingBlock();
  SetTextColor(7);
  EndProgram(0);
}

}  // namespace twin
