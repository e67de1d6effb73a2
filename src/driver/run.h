#pragma once

namespace twin {

/// The whole run, in its fixed order; ends the program (code 0) and never returns.
[[noreturn]] void RunTwin();

}  // namespace twin
