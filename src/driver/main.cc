#include <time.h>

#include <cstdlib>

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

#ifdef TWIN_STATIC_RUNTIME
// The program throws nothing; std::terminate is reached only when the C++ runtime itself gives
// up (an allocation that failed). The runtime's own handler would print the exception's name
// through a demangler that makes up a sixth of the program, loaded, checked at every start and
// never run: in its place the process simply aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
