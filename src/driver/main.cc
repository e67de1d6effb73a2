#include "console/console.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "fatal/fatal.h"
#include "fileio/checked_io.h"

int main() {
  twin::OpenStandardDescriptors();
  twin::StartConsole();
  twin::InstallFatalErrorHandler();
  twin::GuardProcess();
  twin::CheckProgramIntegrity();
  twin::RunTwin();
}
