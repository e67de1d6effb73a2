// The console's edge to Windows. A console of the system's own (the console host, Windows
// Terminal) takes the renderer's VT sequences once its output mode asks for them; its modes and
// its code page are saved at the start and put back at every end that runs the exit procedure.
// Every write to a console goes out as UTF-16 (WriteConsoleW), so the glyphs show whatever code
// page it has; a pipe or a file is given the bytes as they are, in binary. Ctrl-C and Ctrl-Break
// are the break: the console's handler, on a thread of its own, sets the flag and cancels the
// main thread's waiting write or read, which then ends as a signal's interruption does on POSIX.
// There are no stop signals here: the program holds the console from the start to the end.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/tty.h"
#include "console/tty_windows.h"

namespace twin {

volatile std::sig_atomic_t breakFlag = 0;

namespace {

HANDLE mainThread = nullptr;   // the thread whose waiting call a break cancels
DWORD savedOutputMode = 0, savedInputMode = 0;
bool outputModeSaved = false, inputModeSaved = false;
bool held = false;
int knownColumns = 0, knownRows = 0;  // the console's size when last looked at
bool stalled = false;                  // a bounded write gave up on its reader
volatile LONG givenUp = 0;             // the bounded write's time ran out
int forcedColumns = 0, forcedRows = 0;  // ForceTerminalForTests: a console of this size
char giveBackBytes[HandOverSize];       // what gives the console back, made ahead (no memory)
std::size_t giveBackSize = 0;

HANDLE Output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE Input() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE HandleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool IsConsole(HANDLE h) {
  if (forcedColumns > 0) return h == ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    breakFlag = 1;
    if (mainThread != nullptr) ::CancelSynchronousIo(mainThread);
    return TRUE;
  }
  // The console closes, or the session ends: the console given back, then the system's own end.
  if (held) HandBackTerminal();
  return FALSE;
}

// The longest piece of UTF-8 that ends on a character's boundary, of at most `room` bytes.
std::size_t WholeCharacters(std::string_view bytes, std::size_t room) {
  if (bytes.size() <= room) return bytes.size();
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return end > 0 ? end : room;
}

// How one write went: all of it out, cut short by a break, or failed.
enum class Outcome { All, Broken, Failed };

// Writes `bytes` to `h`: to a console as UTF-16 in pieces from a buffer on the stack (no memory
// is asked for, so that an end for want of memory still writes), elsewhere as they are. A write
// that a break cancelled is made again unless `stopAtBreak`.
Outcome Write(HANDLE h, std::string_view bytes, bool stopAtBreak) {
  const bool console = IsConsole(h) && forcedColumns == 0;
  while (!bytes.empty()) {
    if (stopAtBreak && breakFlag != 0) return Outcome::Broken;
    BOOL done;
    std::size_t taken;
    if (console) {
      wchar_t wide[2048];
      const std::size_t piece = WholeCharacters(bytes, 2048);
      const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(piece), wide, 2048);
      DWORD written = 0;
      done = units > 0 && ::WriteConsoleW(h, wide, static_cast<DWORD>(units), &written, nullptr);
      taken = piece;
    } else {
      DWORD written = 0;
      const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      done = ::WriteFile(h, bytes.data(), piece, &written, nullptr);
      taken = written;
    }
    if (!done) {
      // Cancelled by a break, which the caller acts on, or by the end of a bounded write's time.
      const DWORD error = ::GetLastError();
      if (error == ERROR_OPERATION_ABORTED && givenUp == 0) continue;
      errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
              : error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA    ? EPIPE
                                                                        : EIO;
      return Outcome::Failed;
    }
    bytes.remove_prefix(taken);
  }
  return Outcome::All;
}

}  // namespace

void ForceTerminalForTests(int columns, int rows) {
  forcedColumns = columns;
  forcedRows = rows;
}

bool StdoutTerminalSize(int& columns, int& rows) {
  if (forcedColumns > 0) {
    columns = knownColumns = forcedColumns;
    rows = knownRows = forcedRows;
    return true;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(Output(), &info)) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  knownColumns = columns;
  knownRows = rows;
  return true;
}



bool StdoutIsTerminal() { return IsConsole(Output()); }

const char* TerminalType() {
  // TERM names a terminal program's own emulation where one is set (as under wine, or in a
  // terminal that runs the program through a pseudo-console); the system's console speaks VT.
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' ? term : "windows-console";
}

bool TerminalSpeaksUtf8() { return true; }

TerminalTaken TakeTerminal(std::string_view, std::string_view) {
  if (forcedColumns > 0) {
    held = true;
    return TerminalTaken::Held;
  }
  const HANDLE out = Output(), in = Input();
  if (!::GetConsoleMode(out, &savedOutputMode)) return TerminalTaken::Refused;
  const DWORD runMode = savedOutputMode | ENABLE_PROCESSED_OUTPUT |
                        ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  if (!::SetConsoleMode(out, runMode)) return TerminalTaken::Refused;  // a console without VT
  outputModeSaved = true;
  // Typed keys are never read, so they never echo; Ctrl-C must reach the handler as the break.
  if (::GetConsoleMode(in, &savedInputMode)) {
    inputModeSaved = true;
    ::SetConsoleMode(in, savedInputMode | ENABLE_PROCESSED_INPUT);
  }
  held = true;
  return TerminalTaken::Held;
}

void ReleaseTerminal() {
  if (outputModeSaved) ::SetConsoleMode(Output(), savedOutputMode);
  if (inputModeSaved) ::SetConsoleMode(Input(), savedInputMode);
  outputModeSaved = inputModeSaved = false;
  held = false;
}

bool TerminalHeld() { return true; }
bool RetakeTerminal() { return true; }
bool RedrawPending() { return false; }
void TakeRedraw() {}
void SetHandOverBytes(std::string_view giveBack, std::string_view) {
  giveBackSize = giveBack.size() < HandOverSize ? giveBack.size() : HandOverSize;
  std::memcpy(giveBackBytes, giveBack.data(), giveBackSize);
}

void HandBackTerminal() {
  if (held) Write(Output(), std::string_view(giveBackBytes, giveBackSize), false);
  ReleaseTerminal();
}

TerminalSignalsHeld::TerminalSignalsHeld() : previous() {}
TerminalSignalsHeld::~TerminalSignalsHeld() = default;

void InstallBreakHandler() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &mainThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void FlushPendingKeys() {
  const HANDLE in = Input();
  if (IsConsole(in)) ::FlushConsoleInputBuffer(in);
}

void IgnoreFileSizeSignal() {}

bool ResizePending() {
  if (knownColumns == 0 || forcedColumns > 0) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(Output(), &info)) return false;
  return info.srWindow.Right - info.srWindow.Left + 1 != knownColumns ||
         info.srWindow.Bottom - info.srWindow.Top + 1 != knownRows;
}

void TakeResize() {}

bool WriteAll(Stream stream, std::string_view bytes) {
  return Write(HandleOf(stream), bytes, false) == Outcome::All;
}

Written WriteScreen(std::string_view bytes) {
  switch (Write(Output(), bytes, true)) {
    case Outcome::All: return Written::All;
    case Outcome::Broken: return Written::Cut;
    default: return Written::Failed;
  }
}

namespace {

VOID CALLBACK GiveUp(PVOID, BOOLEAN) {
  givenUp = 1;
  if (mainThread != nullptr) ::CancelSynchronousIo(mainThread);
}

}  // namespace

bool WriteBounded(std::string_view bytes) {
  // A reader that took nothing for a second is given nothing more. A pipe's write is cancelled
  // when its second has passed; a console takes its writes.
  if (stalled) return false;
  const HANDLE out = Output();
  HANDLE timer = nullptr;
  if (!IsConsole(out) && mainThread != nullptr)
    ::CreateTimerQueueTimer(&timer, nullptr, GiveUp, nullptr, 1000, 0, WT_EXECUTEONLYONCE);
  const bool all = Write(out, bytes, false) == Outcome::All;
  if (timer != nullptr) ::DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
  if (!all) stalled = true;
  givenUp = 0;
  return all;
}

// A console takes its writes as they come: what goes to it now is all of it.
std::size_t WriteWhatFits(std::string_view bytes, bool& failed) {
  if (Write(Output(), bytes, false) == Outcome::All) return bytes.size();
  failed = true;
  return 0;
}

// A console reports no line speed and shows no output queue.
long long OutputSpeed() { return 0; }
long long OutputQueued() { return 0; }

// The console has no terminal description; it erases in the colour in force.
int DescribedBackColorErase(const char*) { return -1; }

long long MonotonicNanoseconds() {
  static const long long frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<long long>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const long long ticks = now.QuadPart;
  return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

}  // namespace twin
