#include "fatal/fatal.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "console/console.h"

namespace twin {
namespace {

struct MessageRow {
  int code;
  std::string_view message;
};

constexpr MessageRow FatalErrorMessages[] = {
    {1, "Invalid function number."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "File access denied."},
    {6, "Invalid file handle."},
    {12, "Invalid file access code."},
    {15, "Invalid drive number."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No more files."},
    {100, "Disk read error."},
    {101, "Disk write error."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format."},
    {150, "Disk is write-protected."},
    {151, "Bad drive request struct length."},
    {152, "Drive not ready."},
    {154, "CRC error in data."},
    {156, "Disk seek error."},
    {157, "Unknown media type."},
    {158, "Sector Not Found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Hardware failure."},
    {200, "Division by zero."},
    {201, "Range check error."},
    {202, "Stack overflow error."},
    {203, "Heap overflow error."},
    {204, "Invalid pointer operation."},
    {205, "Floating point overflow."},
    {206, "Floating point underflow."},
    {207, "Invalid floating point operation."},
    {208, "Overlay manager not installed."},
    {209, "Overlay file read error."},
    {210, "Object not initialized."},
    {211, "Call to abstract method."},
    {212, "Stream registration error."},
    {213, "Collection index out of range."},
    {214, "Collection overflow error."},
    {215, "Arithmetic overflow error."},
    {216, "General Protection fault."},
    {217, "Program file is damaged."},
};

struct ExitState {
  bool handlerInstalled = false;
  ExitCode code = ExitCode::Success;
};

ExitState exitState;

#ifdef TWIN_FUZZ
void (*processEnd)(int status) = nullptr;
#endif

/// "TWIN Error: <code>: <message>" and `end`, made in a buffer of its own so that an end for
/// lack of memory can show it; empty for a code without a row.
struct ErrorLine {
  ErrorLine(ExitCode code, std::string_view end) {
    const std::string_view message = FatalMessage(static_cast<int>(code));
    if (message.empty()) return;
    Put("TWIN Error: ");
    char digits[4];
    int count = 0;
    for (int n = static_cast<int>(code); count == 0 || n > 0; n /= 10)
      digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) Put(std::string_view(&digits[--count], 1));
    Put(": ");
    Put(message);
    Put(end);
  }
  void Put(std::string_view text) {
    const std::size_t room = sizeof bytes - size;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(bytes + size, text.data(), n);
    size += n;
  }
  std::string_view Text() const { return {bytes, size}; }

  char bytes[96];
  std::size_t size = 0;
};

/// Writes a line end and, for a code of the table, its error line.
void FatalErrorHandler() {
  WriteText("\r\n");
  const ErrorLine line(exitState.code, "\r\n");
  if (line.size > 0) WriteText(line.Text());
}

}  // namespace

[[noreturn]] void FatalExit(ExitCode code) {
  DisarmBreak();  // the exit procedure's own writes must not start a second end
  exitState.code = code;
  if (exitState.handlerInstalled) {
    exitState.handlerInstalled = false;  // never entered twice
    FatalErrorHandler();
  }
  // A final screen that never reached its reader: a run that had succeeded ends with 101, said
  // on the error stream since the output is what failed. A break while its write waited for the
  // reader ends the run as a break.
  const FinalScreen shown = StopConsole();
  if (shown == FinalScreen::Broken) {
    code = ExitCode::OperatorBreak;
  } else if (shown == FinalScreen::Lost && code == ExitCode::Success) {
    code = ExitCode::DiskWriteError;
    WriteErrorStream(ErrorLine(code, "\n").Text());
  }
#ifdef TWIN_FUZZ
  if (processEnd != nullptr) processEnd(static_cast<int>(code) & 0xFF);
#endif
  std::exit(static_cast<int>(code) & 0xFF);
}

namespace {

// A request for memory that cannot be met (a limit on the address space or on data): the run
// ends with 203 through the exit procedure, which needs no new memory for its message and the
// console's end. Should a request fail even then, the terminal is handed back as at an ending
// signal and the message written below it, and the process ends at once with the code.
void OutOfMemory() {
  static bool ending = false;
  if (ending) {
    StopConsoleWithoutMemory(ErrorLine(ExitCode::HeapOverflow, "").Text());
    std::_Exit(static_cast<int>(ExitCode::HeapOverflow));
  }
  ending = true;
  FatalExit(ExitCode::HeapOverflow);
}

}  // namespace

void InstallFatalErrorHandler() {
  exitState.handlerInstalled = true;
  std::set_new_handler(OutOfMemory);
  ReserveConsoleRoom();
}

#ifdef TWIN_FUZZ
void SetProcessEnd(void (*end)(int status)) { processEnd = end; }
#endif

std::string_view FatalMessage(int code) {
  for (const MessageRow& row : FatalErrorMessages)
    if (row.code == code) return row.message;
  return {};
}

}  // namespace twin
