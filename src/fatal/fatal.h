#pragma once
// The exit procedure: every end of the program, normal or not, goes through EndProgram, which
// runs FatalErrorHandler once and ends the process with the code's low 8 bits.

#include <string_view>

namespace twin {

/// Which way the failed operation moved data; decides what an I/O error is reported as.
enum class IoDirection { None, Read, Write };

/// Ends the run at once with `code`, recording where the failed check sits. Never returns.
/// The place comes from compiler builtins: std::source_location needs a newer clang than ours.
[[noreturn]] void FatalExit(int code, const char* file = __builtin_FILE(),
                            unsigned line = __builtin_LINE());

/// The test made after every file operation and output statement: nonzero ends the run.
inline void FailOnIoError(int code, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE()) {
  if (code != 0) FatalExit(code, file, line);
}

/// The code of the message table for a system error number (errno) met in that direction.
int SystemErrorCode(int err, IoDirection direction = IoDirection::None);

/// The termination sequence: exit procedure, console shut-down, process end.
[[noreturn]] void EndProgram(int code);

void InstallFatalErrorHandler();

/// Writes a line end and, for a code of the table, "TWIN Error: <code>: <message>" and a line end.
void FatalErrorHandler();

/// The table's message for `code`, or an empty view when the code has no row.
std::string_view FatalMessage(int code);

}  // namespace twin
