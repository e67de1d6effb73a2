// The file calls on Windows. A file is a slot in a small table of handles, numbered from 3 so
// that no number of the run's files is ever one of the standard streams'. Every handle is opened
// sharing reading, writing and deletion with other programs, as files are shared on POSIX, and is
// never inherited by another program. The log's lock is a byte range far beyond any end of file,
// so that it keeps a second run out without keeping readers of the log out (a lock on Windows
// bars reads and writes of the bytes it covers). A break cancels a call that waits (see the
// console's handler); the call then fails with ERROR_OPERATION_ABORTED, the interruption here.
#include <windows.h>

#include <aclapi.h>

#include <cstring>

#include "fileio/checked_io.h"
#include "fileio/waiting_steps.h"

namespace twin {
namespace {

constexpr int FirstHandle = 3;
constexpr int HandleSlots = 32;  // the run holds two files at a time

// What a file is, noted at its open: whether a call on it can wait for another process or a
// device (a pipe, a console, another character device).
struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool mayWait = false;
};
Slot slots[HandleSlots];
std::uint64_t streamSerial = 0;  // tells apart the files that have no file index

[[noreturn]] void Fail(IoDirection direction = IoDirection::None) {
  FatalExit(SystemErrorCode(static_cast<int>(::GetLastError()), direction));
}

Slot& SlotOf(int fd) {
  if (fd < FirstHandle || fd >= FirstHandle + HandleSlots ||
      slots[fd - FirstHandle].handle == INVALID_HANDLE_VALUE)
    FatalExit(ExitCode::InvalidHandle);
  return slots[fd - FirstHandle];
}

/// Before a read, write or close: on a file that can keep the call waiting, the screen up to
/// date and a break noted since the last statement acted on now rather than after the wait.
inline HANDLE BeforeCall(int fd) {
  const Slot& slot = SlotOf(fd);
  if (slot.mayWait) BeforeWaitingCall();
  return slot.handle;
}

/// After a call that failed: whether to make it again. A break cancelled it: the break ends the
/// run here, as it is pending.
bool Interrupted() {
  if (::GetLastError() != ERROR_OPERATION_ABORTED) return false;
  ActOnInterruption();
  return true;
}

/// Whether `sid` is one that may own a link the run follows: the user running the program, the
/// system's own account or the administrators (as root on POSIX), or `folderOwner`.
bool TrustedOwner(PSID sid, PSID folderOwner) {
  if (::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
    return true;
  if (folderOwner != nullptr && ::EqualSid(sid, folderOwner)) return true;
  HANDLE token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool mine = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                    ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  ::CloseHandle(token);
  return mine;
}

/// Whether the link opened as `link` may be followed: it belongs to this user, to the system or
/// the administrators, or to the owner of the current folder, which holds it.
bool TrustedLink(HANDLE link) {
  PSID owner = nullptr, folderOwner = nullptr;
  PSECURITY_DESCRIPTOR linkSecurity = nullptr, folderSecurity = nullptr;
  if (::GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &linkSecurity) != ERROR_SUCCESS)
    return false;
  wchar_t here[] = L".";
  if (::GetNamedSecurityInfoW(here, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &folderOwner,
                              nullptr, nullptr, nullptr, &folderSecurity) != ERROR_SUCCESS)
    folderOwner = nullptr;
  const bool trusted = owner != nullptr && TrustedOwner(owner, folderOwner);
  ::LocalFree(linkSecurity);
  if (folderSecurity != nullptr) ::LocalFree(folderSecurity);
  return trusted;
}

/// The UTF-8 name as the system's wide characters, or false with the error set.
bool WideName(const char* name, wchar_t* out, int room) {
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, room) > 0) return true;
  if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER) ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

/// Opens `name`: first the entry itself, never through a link; a link (any name surrogate: a
/// symbolic link, a junction) is followed only when TrustedLink says so, and then resolved by the
/// system; any other entry is the file. INVALID_HANDLE_VALUE with the error set on failure.
HANDLE OpenTrusted(const wchar_t* name, DWORD access, DWORD disposition) {
  constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h;
  do {
    h = ::CreateFileW(name, access | READ_CONTROL, Share, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  } while (h == INVALID_HANDLE_VALUE && Interrupted());
  if (h == INVALID_HANDLE_VALUE) return h;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return h;  // no reparse point (or none the system will say): the file itself
  const bool link = IsReparseTagNameSurrogate(tag.ReparseTag);
  if (link && !TrustedLink(h)) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A link that may be followed, or a file the system keeps as a reparse point of its own (a
  // placeholder of a cloud folder, a deduplicated file): opened again as the system resolves it.
  ::CloseHandle(h);
  do {
    h = ::CreateFileW(name, access, Share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  } while (h == INVALID_HANDLE_VALUE && Interrupted());
  return h;
}

/// The handle in a free slot; its number.
int Keep(HANDLE h) {
  for (int i = 0; i < HandleSlots; ++i)
    if (slots[i].handle == INVALID_HANDLE_VALUE) {
      const DWORD type = ::GetFileType(h);
      slots[i] = {h, type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR};
      return FirstHandle + i;
    }
  ::CloseHandle(h);
  FatalExit(ExitCode::TooManyOpenFiles);
}

/// The file's end as an append leaves the file pointer: the end of what it wrote.
FileOffset Position(HANDLE h) {
  LARGE_INTEGER zero = {}, at = {};
  return ::SetFilePointerEx(h, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

bool SetEnd(HANDLE h, FileOffset length) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = length;
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

/// A write to a file that came up short (a full disk): the part written is cut off again while
/// the file still ends there, so that nothing another writer appended since is lost.
[[noreturn, gnu::noinline, gnu::cold]] void EndShortWrite(HANDLE h, DWORD written) {
  const FileOffset end = Position(h);
  LARGE_INTEGER size;
  if (end >= written && ::GetFileSizeEx(h, &size) && size.QuadPart == end) SetEnd(h, end - written);
  FatalExit(ExitCode::DiskWriteError);
}

}  // namespace

void OpenStandardDescriptors() {
  // A program started without a console or with a stream closed has no handle there: the
  // streams that have none are given the null device, so that writes to them go nowhere.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    const HANDLE h = ::GetStdHandle(stream);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) Fail();
    ::SetStdHandle(stream, null);
  }
}

int OpenChecked(const char* name, OpenMode mode) {
  wchar_t wide[MAX_PATH];
  if (!WideName(name, wide, MAX_PATH)) Fail();
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  if (mode != OpenMode::ReadExisting) access |= GENERIC_WRITE;
  if (mode == OpenMode::AppendOrCreate) disposition = OPEN_ALWAYS;
  const HANDLE h = OpenTrusted(wide, access, disposition);
  if (h == INVALID_HANDLE_VALUE) Fail();
  return Keep(h);
}

int TryOpenFollowing(const char* path) {
  wchar_t wide[32768];
  if (!WideName(path, wide, 32768)) return -1;
  HANDLE h;
  do {
    h = ::CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  } while (h == INVALID_HANDLE_VALUE && Interrupted());
  return h == INVALID_HANDLE_VALUE ? -1 : Keep(h);
}

FileStatus StatChecked(int fd) {
  const HANDLE h = SlotOf(fd).handle;
  FileStatus status;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    // A pipe, a console or a device: no size, no lock, and no index to know it again by.
    status.id = {~std::uint64_t{0}, ++streamSerial};
    return status;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) Fail();
  status.id = {info.dwVolumeSerialNumber,
               std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  status.size = static_cast<FileOffset>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? FileKind::Regular
                                                                      : FileKind::Other;
  return status;
}

void LockChecked(int fd) {
  const HANDLE h = SlotOf(fd).handle;
  OVERLAPPED beyond = {};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond)) return;
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) FatalExit(ExitCode::AccessDenied);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return;  // no locks there
  Fail();
}

std::size_t ReadAtChecked(int fd, void* buffer, std::size_t size, FileOffset offset) {
  const HANDLE h = BeforeCall(fd);
  const bool positioned = !SlotOf(fd).mayWait;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD piece = size - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - got);
    DWORD read = 0;
    if (!::ReadFile(h, bytes + got, piece, &read, positioned ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;  // the end of the file
      if (Interrupted()) continue;
      Fail(IoDirection::Read);
    }
    if (read == 0) break;
    got += read;
  }
  return got;
}

void AppendWhole(int fd, std::string_view bytes) {
  const HANDLE h = BeforeCall(fd);
  // An offset of all ones writes at the end of the file, as one step with the look for the end.
  OVERLAPPED end = {};
  end.Offset = end.OffsetHigh = 0xFFFFFFFF;
  OVERLAPPED* where = SlotOf(fd).mayWait ? nullptr : &end;
  DWORD written = 0;
  BOOL done;
  do {
    done = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, where);
  } while (!done && Interrupted());
  if (!done && written == 0) Fail(IoDirection::Write);
  if (written != bytes.size()) EndShortWrite(h, written);
}

void TruncateChecked(int fd, FileOffset length) {
  if (!SetEnd(SlotOf(fd).handle, length)) Fail(IoDirection::Write);
}

void CloseChecked(int fd, IoDirection direction) {
  const HANDLE h = BeforeCall(fd);
  slots[fd - FirstHandle] = Slot{};
  if (!::CloseHandle(h)) Fail(direction);
}

}  // namespace twin
