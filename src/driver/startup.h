#pragma once
// The start-up step that guards the process, after the exit procedure is installed and before
// the self-check.

namespace twin {

/// Makes the process non-dumpable: no debugger can attach to it and it leaves no core dump.
void GuardProcess();

}  // namespace twin
