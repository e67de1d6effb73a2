// The exit-signal handler restores the terminal with async-signal-safe calls only: it formats the
// restore bytes into a local buffer from a constant prefix and a cell packed in one sig_atomic_t,
// writes them, puts the saved modes back and re-raises the signal with its default action. It
// starts with CAN, which ends any escape sequence that the signal cut in the middle of a write.
#include "console/tty.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/terminal.h"

namespace twin {

volatile sig_atomic_t breakFlag = 0;

namespace {

constexpr int ExitSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

struct termios savedModes;
volatile sig_atomic_t modesSaved = 0;
volatile sig_atomic_t resizeFlag = 0;
volatile sig_atomic_t restoreCell = (1 << 8) | 1;  // row << 8 | column

std::size_t PutNumber(char* out, int n) {
  char digits[8];
  std::size_t len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && len < sizeof digits);
  for (std::size_t i = 0; i < len; ++i) out[i] = digits[len - 1 - i];
  return len;
}

void OnExitSignal(int sig) {
  const int savedErrno = errno;
  char buffer[64];
  std::size_t n = 0;
  buffer[n++] = '\x18';
  const std::string_view prefix = TerminalRestorePrefix();
  std::memcpy(buffer + n, prefix.data(), prefix.size());
  n += prefix.size();
  const int cell = restoreCell;
  buffer[n++] = '\x1b';
  buffer[n++] = '[';
  n += PutNumber(buffer + n, cell >> 8);
  buffer[n++] = ';';
  n += PutNumber(buffer + n, cell & 0xFF);
  buffer[n++] = 'H';
  WriteAll(STDOUT_FILENO, std::string_view(buffer, n));
  if (modesSaved) tcsetattr(STDOUT_FILENO, TCSANOW, &savedModes);
  signal(sig, SIG_DFL);
  raise(sig);  // blocked until this handler returns, then ends the process
  errno = savedErrno;
}

void OnBreak(int) { breakFlag = 1; }
void OnResize(int) { resizeFlag = 1; }

/// Installs `handler` unless the signal was ignored when the program started (nohup, `&`).
void Catch(int sig, void (*handler)(int), int flags) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int s : ExitSignals) sigaddset(&action.sa_mask, s);
  sigaction(sig, &action, nullptr);
}

// Holds the exit signals back for its scope: while the terminal changes hands a signal must not
// find the modes changed without the handler that restores them, or the reverse.
struct ExitSignalsHeld {
  sigset_t previous;
  ExitSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : ExitSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~ExitSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  ExitSignalsHeld(const ExitSignalsHeld&) = delete;
  ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;
};

}  // namespace

bool StdoutTerminalSize(int& columns, int& rows) {
  if (!isatty(STDOUT_FILENO)) return false;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool TakeTerminal() {
  if (tcgetattr(STDOUT_FILENO, &savedModes) != 0) return false;
  struct termios modes = savedModes;
  // No echo of typed keys or of the driver's own "^C"; NOFLSH keeps a Ctrl-C from discarding
  // output already queued, which would leave the terminal behind what the renderer sent.
  modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOCTL));
  modes.c_lflag |= NOFLSH;
  // The renderer places every byte itself; without output processing the driver passes each
  // update through in one piece.
  modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
  const ExitSignalsHeld held;
  if (tcsetattr(STDOUT_FILENO, TCSANOW, &modes) != 0) return false;
  modesSaved = 1;
  for (int sig : ExitSignals) Catch(sig, OnExitSignal, 0);
  Catch(SIGWINCH, OnResize, SA_RESTART);
  return true;
}

void ReleaseTerminal() {
  if (!modesSaved) return;
  const ExitSignalsHeld held;
  for (int sig : ExitSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == OnExitSignal) signal(sig, SIG_DFL);
  }
  tcsetattr(STDOUT_FILENO, TCSANOW, &savedModes);
  modesSaved = 0;
}

void SetRestoreCursor(int column, int row) { restoreCell = (row << 8) | column; }

// No SA_RESTART: a break must interrupt a read or write that blocks (a log that is a FIFO nobody
// reads), and the interrupted call then acts on it.
void InstallBreakHandler() { Catch(SIGINT, OnBreak, 0); }

void FlushPendingKeys() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  if (isatty(STDOUT_FILENO)) tcflush(STDOUT_FILENO, TCIFLUSH);
}

bool ResizePending() { return resizeFlag != 0; }
void TakeResize() { resizeFlag = 0; }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a terminal someone left non-blocking
        struct pollfd p = {fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long long MonotonicNanoseconds() {
  // Read at the end of every output statement: the coarse clock costs a fraction of the fine
  // one, and its few milliseconds of grain only stretch a frame a little.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace twin
