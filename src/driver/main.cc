#include <time.h>

#include "console/console.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"
#include "selfcheck/integrity_check.h"

int main(int argc, char** argv) {
  twin::OpenStandardDescriptors();
  if (argc > 1) return twin::AnswerArguments(argc, argv);
  // The time zone is loaded before the terminal is touched: should the load fail hard, the
  // terminal is still as found.
  ::tzset();
  twin::StartConsole();
  // A file call that can wait shows the screen first and acts on a break.
  twin::SetWaitingSteps({twin::SyncConsole, twin::ActOnPendingBreak});
  twin::InstallFatalErrorHandler();
  twin::GuardProcess();
  twin::CheckProgramIntegrity();
  twin::RunTwin();
}
