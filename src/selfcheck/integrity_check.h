#pragma once
// The start-up's self-check: the program's own file against the stamp the build wrote into it.

namespace twin {

/// Reads the program's own file and ends the run with code 217 when its stamped checksum does
/// not hold; a file that cannot be opened or read ends it with the system's code. Holds no
/// handle afterwards.
void CheckProgramIntegrity();

}  // namespace twin
