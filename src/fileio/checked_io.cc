// What the file calls share on every platform: the steps they take before a call that can wait.
#include "fileio/checked_io.h"

#include "fileio/waiting_steps.h"

namespace twin {
namespace {

WaitingSteps waitingSteps;

}  // namespace

void SetWaitingSteps(WaitingSteps steps) { waitingSteps = steps; }

// Only for a file that can keep a call waiting; the scan's files are regular files.
[[gnu::noinline, gnu::cold]] void BeforeWaitingCall() {
  if (waitingSteps.bringUpToDate != nullptr) waitingSteps.bringUpToDate();
  if (waitingSteps.actOnBreak != nullptr) waitingSteps.actOnBreak();
}

void ActOnInterruption() {
  if (waitingSteps.actOnBreak != nullptr) waitingSteps.actOnBreak();
}

}  // namespace twin
