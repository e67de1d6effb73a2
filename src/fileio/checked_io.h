#pragma once
// Every file system call of the run, checked. A read, write or close of a file that can keep it
// waiting indefinitely (a FIFO, a socket, a terminal or another character device) first brings
// the terminal up to date, so that the operator sees what was shown before it, and acts on an
// operator break already noted; on regular files the break lands at the end of the next screen
// statement. A call that a signal interrupts is made again, unless an operator break is pending,
// which then ends the run. A failure ends the run through FatalExit with the code of its error;
// none of these functions returns one. The interface speaks the program's own types; the
// platform's calls are in checked_io_<platform>.cc. A file is named by a small int handle.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fatal/fatal.h"

namespace twin {

/// A position in a file, or a size, in bytes.
using FileOffset = std::int64_t;

/// How a file is opened; every open of the run is one of these.
enum class OpenMode {
  ReadExisting,       ///< for reading; the file must exist
  ReadWriteExisting,  ///< for reading and writing; the file must exist
  AppendOrCreate,     ///< for reading and appending; created when missing (mode 0666, less umask)
};

/// What makes a file the same file under any name: its device and inode (or the platform's
/// like: a volume and a file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

/// What kind of file a handle is open on, as far as the run tells them apart.
enum class FileKind { Regular, Fifo, Other };

/// What the run needs to know of an open file.
struct FileStatus {
  FileId id;
  FileOffset size = 0;
  FileKind kind = FileKind::Other;  ///< Other: a device, a socket, a folder
};

/// The steps a call that can wait takes, handed over at start-up by whoever shows the screen:
/// `bringUpToDate` before the call, `actOnBreak` before it and when a signal interrupts it.
/// Either may be null, as it is until they are handed over.
struct WaitingSteps {
  void (*bringUpToDate)() = nullptr;
  void (*actOnBreak)() = nullptr;
};
void SetWaitingSteps(WaitingSteps steps);

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file of the run
/// can take one of their numbers and receive what is meant for the screen. The first step.
void OpenStandardDescriptors();

/// Opens `name` (never as the controlling terminal, never inherited by another program),
/// resolving it one component at a time from a folder descriptor. A symbolic link met anywhere
/// on the way, in `name` or in the target of a link followed, is followed only when it belongs to
/// the user running the program, to root, or to the owner of the folder that holds it; any other
/// is refused (5), so that nobody else who can write a folder on the way can point the run at a
/// file of their choosing. A name that leads through more than 40 links is a loop (3).
int OpenChecked(const char* name, OpenMode mode);

/// Opens `path` for reading as the system resolves it, following every link on the way, and
/// gives -1 with errno set on failure: only for the names by which the system knows the running
/// program's own file (/proc/self/exe, the path it was started by). It never waits: a FIFO
/// opens at once.
int TryOpenFollowing(const char* path);

FileStatus StatChecked(int fd);

/// Takes an exclusive advisory lock (flock) on the file of `fd` without waiting, held until the
/// process ends. When another process holds one the run ends with 5; a file system that has no
/// locks is used without.
void LockChecked(int fd);

/// Reads up to `size` bytes at `offset`, stopping early only at the end of the file; returns
/// how many were read.
std::size_t ReadAtChecked(int fd, void* buffer, std::size_t size, FileOffset offset);

/// Reads exactly `size` bytes at `offset`; a file that ends sooner ends the run with 100.
inline void ReadWholeAt(int fd, void* buffer, std::size_t size, FileOffset offset) {
  if (ReadAtChecked(fd, buffer, size, offset) != size) FatalExit(ExitCode::DiskReadError);
}

/// Appends `bytes` to a file opened with OpenMode::AppendOrCreate in one write. A write that comes up short is
/// cut back off the file before the run ends with 101, so the file keeps no torn piece, unless
/// another writer has appended behind it meanwhile: what others wrote is never cut.
void AppendWhole(int fd, std::string_view bytes);

void TruncateChecked(int fd, FileOffset length);

/// Closes `fd`; an error is reported as met in `direction` (a close can flush a write).
void CloseChecked(int fd, IoDirection direction = IoDirection::None);

}  // namespace twin
