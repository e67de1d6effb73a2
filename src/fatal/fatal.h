#pragma once
// The exit procedure: every end the program takes itself, normal or not, goes through FatalExit,
// which runs the handler once (a line end, then "TWIN Error: <code>: <message>" for a code of the
// message table), shuts the console down and ends the process with the code's low 8 bits. Two
// ends do not: a signal that ends the process (its handler gives the terminal back, then the
// signal ends it), and a request for memory that fails inside the exit procedure itself, which
// hands the terminal back, writes the message below it and ends the process at once with 203.

#include <string_view>

namespace twin {

/// The exit codes the program itself produces; any other code of the message table can reach
/// the parent only as a system's error.
enum class ExitCode : int {
  Success = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  DiskReadError = 100,
  DiskWriteError = 101,
  WriteProtected = 150,
  HardwareFailure = 162,
  HeapOverflow = 203,
  DamagedProgram = 217,
  OperatorBreak = 255,
};

/// Which way the failed operation moved data; decides what an I/O error is reported as.
enum class IoDirection { None, Read, Write };

/// The termination sequence, for every end of the run: exit procedure, console shut-down,
/// process end with `code` (0 for a complete run). Never returns.
[[noreturn]] void FatalExit(ExitCode code);

/// The code for a system error number met in that direction: errno, or on Windows the error of
/// GetLastError.
ExitCode SystemErrorCode(int err, IoDirection direction = IoDirection::None);

/// Makes the exit procedure run at every end, and a failed request for memory end the run
/// with 203.
void InstallFatalErrorHandler();

/// The table's message for `code`, or an empty view when the code has no row.
std::string_view FatalMessage(int code);

#ifdef TWIN_FUZZ
/// The fuzz build only, which runs the program many times in one process: `end`, when set, is
/// called with the exit status in place of the process end, once the console is shut down. It
/// must not return (it jumps back to where the run was started).
void SetProcessEnd(void (*end)(int status));
#endif

}  // namespace twin
