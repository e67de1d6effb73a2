#pragma once

namespace twin {

/// The whole run, in its fixed order; ends the program (code 0) and never returns.
[[noreturn]] void RunTwin();

#ifdef TWIN_FUZZ
/// The fuzz build's next run in the same process: the run's state and the console's as at the
/// program's start. The files an earlier run left open are its file layer's to close.
void ResetRun();
#endif

}  // namespace twin
