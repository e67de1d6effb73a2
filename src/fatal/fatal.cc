#include "fatal/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  int code = 0;
  bool failureRecorded = false;
  const char* failureFile = "";
  unsigned failureLine = 0;
};

ExitState exitState;

}  // namespace

[[noreturn]] void FatalExit(int code, const char* file, unsigned line) {
  exitState.failureRecorded = true;
  exitState.failureFile = file;
  exitState.failureLine = line;
  EndProgram(code);
}

int SystemErrorCode(int err, IoDirection direction) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case EROFS: return 150;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    default:  // EIO and any other failure of the device, reported by direction
      if (direction == IoDirection::Read) return 100;
      if (direction == IoDirection::Write) return 101;
      return 162;
  }
}

[[noreturn]] void EndProgram(int code) {
  DisarmBreak();  // the exit procedure's own writes must not start a second end
  exitState.code = code;
  if (exitState.handlerInstalled) {
    exitState.handlerInstalled = false;  // never entered twice
    FatalErrorHandler();
  }
  StopConsole();
  if (exitState.failureRecorded) {
    // The generic report; the handler always clears the failure, so it is never written.
    std::fprintf(stderr, "twin: run-time error %d at %s:%u\n", exitState.code,
                 exitState.failureFile, exitState.failureLine);
  }
  std::exit(code & 0xFF);
}

void InstallFatalErrorHandler() { exitState.handlerInstalled = true; }

void FatalErrorHandler() {
  WriteText("\r\n");
  std::string_view message = FatalMessage(exitState.code);
  if (!message.empty()) {
    std::string line = "TWIN Error: ";
    line += std::to_string(exitState.code);
    line += ": ";
    line += message;
    line += "\r\n";
    WriteText(line);
  }
  exitState.failureRecorded = false;
}

std::string_view FatalMessage(int code) {
  for (const MessageRow& row : FatalErrorMessages)
    if (row.code == code) return row.message;
  return {};
}

}  // namespace twin
