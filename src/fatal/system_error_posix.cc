// The map from the system's error numbers (errno) to the codes of the message table.
#include <cerrno>

#include "fatal/fatal.h"

namespace twin {

ExitCode SystemErrorCode(int err, IoDirection direction) {
  switch (err) {
    case 0: return ExitCode::Success;
    case ENOENT: return ExitCode::FileNotFound;
    case ENOTDIR:
    case ELOOP:          // a loop of links: the name cannot be resolved
    case ENAMETOOLONG: return ExitCode::PathNotFound;
    case EMFILE:
    case ENFILE: return ExitCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENXIO: return ExitCode::AccessDenied;  // a socket, or a device with nothing behind it
    case EBADF: return ExitCode::InvalidHandle;
    case EROFS: return ExitCode::WriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ExitCode::DiskWriteError;
    default:  // EIO and any other failure of the device, reported by direction
      if (direction == IoDirection::Read) return ExitCode::DiskReadError;
      if (direction == IoDirection::Write) return ExitCode::DiskWriteError;
      return ExitCode::HardwareFailure;
  }
}

}  // namespace twin
