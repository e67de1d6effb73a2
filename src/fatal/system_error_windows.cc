// The map from Windows' error numbers (GetLastError) to the codes of the message table. The
// table's first codes are Windows' own numbers for the same faults; the rest are named here.
#include <windows.h>

#include "fatal/fatal.h"

namespace twin {

ExitCode SystemErrorCode(int err, IoDirection direction) {
  switch (static_cast<DWORD>(err)) {
    case ERROR_SUCCESS: return ExitCode::Success;
    case ERROR_FILE_NOT_FOUND: return ExitCode::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:          // a name the file system cannot hold
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return ExitCode::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return ExitCode::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:     // another program holds the file without sharing it
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_PIPE_BUSY:
    case ERROR_INVALID_REPARSE_DATA: return ExitCode::AccessDenied;
    case ERROR_INVALID_HANDLE: return ExitCode::InvalidHandle;
    case ERROR_WRITE_PROTECT: return ExitCode::WriteProtected;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ExitCode::HeapOverflow;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return ExitCode::DiskWriteError;
    case ERROR_HANDLE_EOF: return ExitCode::DiskReadError;
    default:  // a device's fault and any other failure, reported by direction
      if (direction == IoDirection::Read) return ExitCode::DiskReadError;
      if (direction == IoDirection::Write) return ExitCode::DiskWriteError;
      return ExitCode::HardwareFailure;
  }
}

}  // namespace twin
