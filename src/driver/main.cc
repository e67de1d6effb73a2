#include "console/console.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "fatal/fatal.h"

int main() {
  twin::StartConsole();
  twin::InstallFatalErrorHandler();
  twin::GuardProcess();
  twin::CheckProgramIntegrity();
  twin::RunTwin();
}
