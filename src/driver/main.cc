#include <time.h>

#include "console/console.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"

int main() {
  twin::OpenStandardDescriptors();
  // The time zone is loaded before the terminal is touched: should the load fail hard, the
  // terminal is still as found.
  ::tzset();
  twin::StartConsole();
  twin::InstallFatalErrorHandler();
  twin::GuardProcess();
  twin::CheckProgramIntegrity();
  twin::RunTwin();
}
