#pragma once
// Start-up steps that run after the exit procedure is installed and before the run begins.

namespace twin {

/// Makes the process non-dumpable: no debugger can attach to it and it leaves no core dump.
void GuardProcess();

/// Reads the program's own file and ends the run with code 217 when its stamped checksum does
/// not hold; a file that cannot be opened or read ends it with the system's code. Holds no
/// handle afterwards.
void CheckProgramIntegrity();

}  // namespace twin
