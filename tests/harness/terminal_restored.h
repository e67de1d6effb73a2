#pragma once
// The check that a run gave its terminal back as it found it: at its end, whatever ended it,
// and while it was stopped.

#include <source_location>
#include <string>

#include "harness/vterm_harness.h"

namespace twin::testing {

/// The terminal as found: cursor shown, autowrap on, the whole screen as scroll region, the
/// terminal's own colours in force (the screen's black background no longer), and
/// the modes echo, echo of control keys, canonical input and output processing on, NOFLSH off.
/// A failure names the caller's line and `label`.
void ExpectTerminalRestored(const TermResult& result, const std::string& label = "",
                            std::source_location where = std::source_location::current());

/// The same for the terminal as it was while the program was stopped.
void ExpectTerminalRestored(const TermStop& stop, const std::string& label = "",
                            std::source_location where = std::source_location::current());

}  // namespace twin::testing
