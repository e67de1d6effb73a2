#pragma once
// The check that a run gave its terminal back as it found it: at its end, whatever ended it,
// and while it was stopped.

#include <string>

#include "harness/vterm_harness.h"

namespace twin::testing {

/// The terminal as found: cursor shown, autowrap on, the whole screen as scroll region, the
/// terminal's own colours in force (the screen's black background no longer), and
/// the modes echo, echo of control keys, canonical input and output processing on, NOFLSH off,
/// and (where the run knows them) the file status flags blocking.
/// A failure names the caller's line (taken by the default arguments, as clang 14 cannot
/// use this C++ library's std::source_location) and `label`.
void ExpectTerminalRestored(const TermResult& result, const std::string& label = "",
                            const char* file = __builtin_FILE(), int line = __builtin_LINE());

/// The same for the terminal as it was while the program was stopped.
void ExpectTerminalRestored(const TermStop& stop, const std::string& label = "",
                            const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace twin::testing
