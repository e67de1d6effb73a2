// Files in memory: a few named files and a few handles on them, each handle with its open mode
// and its lock. Every call fails as the platform's would (a missing file 2, a bad handle 6, a
// lock that another handle holds 5), through the same fatal exit. Every file is a regular file,
// so no call waits and none takes the waiting steps.
#include "memory_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fatal/fatal.h"
#include "fileio/checked_io.h"

namespace twin {
namespace {

constexpr int FileRoom = 8;
constexpr int HandleRoom = 16;
// Handles are numbered from here, far from the process's descriptors, so that one passed to a
// system call by mistake fails there instead of reaching a real file.
constexpr int FirstHandle = 1000;
constexpr std::uint64_t Device = 1;

struct MemoryFile {
  bool exists = false;
  std::string name;
  std::string bytes;
  std::uint64_t inode = 0;  ///< new at each creation, as a file made again is another file
  int handles = 0;          ///< open handles on it: a removed file lives on until the last closes
};

struct Handle {
  int file = -1;  ///< index into files, -1 when the handle is free
  OpenMode mode = OpenMode::ReadExisting;
  bool locked = false;
};

MemoryFile files[FileRoom];
Handle handles[HandleRoom];
std::uint64_t lastInode = 0;

[[noreturn]] void Fail(int err, IoDirection direction = IoDirection::None) {
  FatalExit(SystemErrorCode(err, direction));
}

int FindIndex(std::string_view name) {
  for (int k = 0; k < FileRoom; ++k)
    if (files[k].exists && files[k].name == name) return k;
  return -1;
}

// A slot for a new file: one that neither exists nor has an open handle.
int CreateIndex(std::string_view name) {
  for (int k = 0; k < FileRoom; ++k) {
    MemoryFile& f = files[k];
    if (f.exists || f.handles > 0) continue;
    f.exists = true;
    f.name = name;
    f.bytes.clear();
    f.inode = ++lastInode;
    return k;
  }
  Fail(ENOSPC);
}

Handle& HandleOf(int fd, IoDirection direction = IoDirection::None) {
  const int k = fd - FirstHandle;
  if (k < 0 || k >= HandleRoom || handles[k].file < 0) Fail(EBADF, direction);
  return handles[k];
}

bool Writable(const Handle& h) { return h.mode != OpenMode::ReadExisting; }

void Release(Handle& h) {
  --files[h.file].handles;
  h = Handle{};
}

}  // namespace

namespace memory_files {

void PutFile(std::string_view name, std::string_view bytes) {
  int k = FindIndex(name);
  if (k < 0) k = CreateIndex(name);
  files[k].bytes.assign(bytes.data(), bytes.size());
}

void RemoveFile(std::string_view name) {
  const int k = FindIndex(name);
  if (k >= 0) files[k].exists = false;
}

const std::string* FindFile(std::string_view name) {
  const int k = FindIndex(name);
  return k < 0 ? nullptr : &files[k].bytes;
}

void CloseEveryHandle() {
  for (Handle& h : handles)
    if (h.file >= 0) Release(h);
}

}  // namespace memory_files

void OpenStandardDescriptors() {}

int OpenChecked(const char* name, OpenMode mode) {
  int k = FindIndex(name);
  if (k < 0 && mode != OpenMode::AppendOrCreate) Fail(ENOENT);
  int h = 0;
  while (h < HandleRoom && handles[h].file >= 0) ++h;
  if (h == HandleRoom) Fail(EMFILE);
  if (k < 0) k = CreateIndex(name);
  handles[h] = Handle{k, mode, false};
  ++files[k].handles;
  return FirstHandle + h;
}

int TryOpenFollowing(const char*) {
  errno = ENOENT;
  return -1;
}

FileStatus StatChecked(int fd) {
  const MemoryFile& f = files[HandleOf(fd).file];
  return {{Device, f.inode}, static_cast<FileOffset>(f.bytes.size()), FileKind::Regular};
}

void LockChecked(int fd) {
  Handle& h = HandleOf(fd);
  for (const Handle& other : handles)
    if (&other != &h && other.file == h.file && other.locked) FatalExit(ExitCode::AccessDenied);
  h.locked = true;
}

std::size_t ReadAtChecked(int fd, void* buffer, std::size_t size, FileOffset offset) {
  const std::string& bytes = files[HandleOf(fd, IoDirection::Read).file].bytes;
  if (offset < 0) Fail(EINVAL, IoDirection::Read);
  if (static_cast<std::uint64_t>(offset) >= bytes.size()) return 0;
  const std::size_t at = static_cast<std::size_t>(offset);
  const std::size_t got = size < bytes.size() - at ? size : bytes.size() - at;
  std::memcpy(buffer, bytes.data() + at, got);
  return got;
}

void AppendWhole(int fd, std::string_view bytes) {
  const Handle& h = HandleOf(fd, IoDirection::Write);
  if (!Writable(h)) Fail(EBADF, IoDirection::Write);
  files[h.file].bytes.append(bytes.data(), bytes.size());
}

void TruncateChecked(int fd, FileOffset length) {
  const Handle& h = HandleOf(fd, IoDirection::Write);
  if (!Writable(h) || length < 0) Fail(EINVAL, IoDirection::Write);
  files[h.file].bytes.resize(static_cast<std::size_t>(length), '\0');
}

void CloseChecked(int fd, IoDirection direction) { Release(HandleOf(fd, direction)); }

}  // namespace twin
