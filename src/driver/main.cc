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
  // The time zone is loaded before a terminal is taken: should the load fail hard, the terminal
  // is still as found. Where none is taken, the first conversion of a time loads it, so that a
  // run that ends before it writes a time never reads the zone's file.
  twin::StartConsole([] { ::tzset(); });
  // A file call that can wait shows the screen first and acts on a break.
  twin::SetWaitingSteps({twin::SyncConsole, twin::ActOnPendingBreak});
  twin::InstallFatalErrorHandler();
  twin::GuardProcess();
  twin::CheckProgramIntegrity();
  twin::RunTwin();
}

#ifdef TWIN_STATIC_RUNTIME
// The program throws nothing, and no exception reaches it from the C++ runtime linked in: an
// allocation that fails calls the new handler, which ends the run with 203, and the library's
// throws (a length beyond a string's largest) would find no handler and end the process in
// std::terminate. These definitions stand for the runtime's own, so that its throw and unwind
// machinery (nearly a quarter of the program, loaded, checked at every start and never run) and
// its start-up pool for exceptions (72 KB taken from the heap before main) are left out: where
// the runtime would throw, the process aborts, as it would have ended after the throw.
#include <bits/functexcept.h>

#include <new>

void* operator new(std::size_t size) {
  for (;;) {
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::abort();
    handler();
  }
}

namespace std {
void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
}  // namespace std

// The runtime's own terminate handler would print the exception's name through a demangler that
// makes up a sixth of the program: in its place the process simply aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
