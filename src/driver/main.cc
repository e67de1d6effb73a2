#include "console/console.h"
#include "driver/run.h"
#include "fatal/fatal.h"

int main() {
  twin::StartConsole();
  twin::InstallFatalErrorHandler();
  twin::RunTwin();
}
