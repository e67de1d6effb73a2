// The exit-signal handler restores the terminal with async-signal-safe calls only: it formats the
// restore bytes into a local buffer from a constant prefix and a cell packed in one sig_atomic_t,
// writes them, puts the saved modes back and re-raises the signal with its default action. It
// starts with CAN, which ends any escape sequence that the signal cut in the middle of a write.
// A stop signal's handler gives the terminal back the same way, then stops the process with the
// signal's default action from inside the handler, so that a stop is not put off by a write that
// blocks; when the process continues it takes the terminal again (the modes of the run, the setup
// bytes, the cursor hidden if it was) and leaves the whole redraw to the next update. A process
// continued in the background leaves the terminal to the foreground: it is taken again only once
// the program is back in the foreground. The modes restored at the end are those found at the
// start, never those found on continuing (a shell may hand back the run's own modes then).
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

// Every signal whose default action ends the process, but the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGSYS, SIGTRAP): those mean the program itself went wrong, a handler would run
// on whatever state the fault left (a stack overflow leaves it no stack), and it would stand in
// the place of the sanitizers' own reports. The real-time signals are added at run time.
constexpr int ExitSignals[] = {
    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE,
    SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

template <typename F>
void ForEachExitSignal(F f) {
  for (int sig : ExitSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

struct termios savedModes;  // as found at the start
struct termios runModes;    // as during the run
volatile sig_atomic_t modesSaved = 0;  // from TakeTerminal until ReleaseTerminal
volatile sig_atomic_t held = 0;        // the run's modes are in force
volatile sig_atomic_t redrawFlag = 0;
volatile sig_atomic_t resizeFlag = 0;
volatile sig_atomic_t restoreCell = 0;  // row << 8 | column, 0 before anything was drawn
volatile sig_atomic_t cursorHidden = 0;
sigset_t handledSignals;        // every signal the terminal handlers act on, and SIGCONT
sigset_t takingSignals;         // the same without SIGTTIN and SIGTTOU
volatile sig_atomic_t signalSetsFilled = 0;

void FillSignalSets() {
  if (signalSetsFilled) return;
  sigemptyset(&handledSignals);
  ForEachExitSignal([](int sig) { sigaddset(&handledSignals, sig); });
  for (int sig : StopSignals) sigaddset(&handledSignals, sig);
  sigaddset(&handledSignals, SIGCONT);
  takingSignals = handledSignals;
  sigdelset(&takingSignals, SIGTTIN);
  sigdelset(&takingSignals, SIGTTOU);
  signalSetsFilled = 1;
}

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

// The terminal as found: the restore bytes, then the modes found at the start.
void GiveBack() {
  char buffer[64];
  std::size_t n = 0;
  buffer[n++] = '\x18';
  const int cell = restoreCell;
  const std::string_view prefix = cell != 0 ? TerminalRestorePrefix() : UndrawnTerminalRestore();
  std::memcpy(buffer + n, prefix.data(), prefix.size());
  n += prefix.size();
  if (cell != 0) {
    buffer[n++] = '\x1b';
    buffer[n++] = '[';
    n += PutNumber(buffer + n, cell >> 8);
    buffer[n++] = ';';
    n += PutNumber(buffer + n, cell & 0xFF);
    buffer[n++] = 'H';
  }
  WriteAll(STDOUT_FILENO, std::string_view(buffer, n));
  tcsetattr(STDOUT_FILENO, TCSANOW, &savedModes);
  held = 0;
}

// The terminal as during the run; the next update draws the whole screen.
void Take() {
  tcsetattr(STDOUT_FILENO, TCSANOW, &runModes);
  const std::string_view setup = TerminalSetup();
  char buffer[32];
  std::memcpy(buffer, setup.data(), setup.size());
  std::size_t n = setup.size();
  if (cursorHidden) {
    std::memcpy(buffer + n, "\x1b[?25l", 6);
    n += 6;
  }
  WriteAll(STDOUT_FILENO, std::string_view(buffer, n));
  held = 1;
  redrawFlag = 1;
}

// Whether the program's process group is the terminal's foreground one.
bool Foreground() {
  const pid_t group = tcgetpgrp(STDOUT_FILENO);
  return group >= 0 && group == getpgrp();
}

void OnExitSignal(int sig) {
  const int savedErrno = errno;
  if (held) GiveBack();
  signal(sig, SIG_DFL);
  raise(sig);  // blocked until this handler returns, then ends the process
  errno = savedErrno;
}

void OnStopSignal(int sig);

void SetAction(int sig, void (*handler)(int), int flags) {
  FillSignalSets();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = handledSignals;
  sigaction(sig, &action, nullptr);
}

void OnStopSignal(int sig) {
  const int savedErrno = errno;
  // In the background the terminal belongs to the foreground job: the program only stops.
  if (held && Foreground()) GiveBack();
  SetAction(sig, SIG_DFL, 0);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here until it is continued
  SetAction(sig, OnStopSignal, SA_RESTART);
  if (modesSaved && !held && Foreground()) Take();
  errno = savedErrno;
}

// Also after a stop that no handler saw (SIGSTOP): the shell may have changed the modes and the
// screen meanwhile.
void OnContinue(int) {
  const int savedErrno = errno;
  if (modesSaved && Foreground()) Take();
  errno = savedErrno;
}

void OnBreak(int) { breakFlag = 1; }
void OnResize(int) { resizeFlag = 1; }

/// Installs `handler` unless the signal was ignored when the program started (nohup, `&`).
void Catch(int sig, void (*handler)(int), int flags) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  SetAction(sig, handler, flags);
}

/// Puts the default action back where `handler` is installed.
void Uncatch(int sig, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == handler) SetAction(sig, SIG_DFL, 0);
}

// TerminalSignalsHeld without SIGTTIN and SIGTTOU: the program's first tcsetattr, made in the
// background, must stop it as the system does rather than change the foreground's terminal.
struct TakingSignalsHeld {
  sigset_t previous;
  TakingSignalsHeld() {
    FillSignalSets();
    sigprocmask(SIG_BLOCK, &takingSignals, &previous);
  }
  ~TakingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  TakingSignalsHeld(const TakingSignalsHeld&) = delete;
  TakingSignalsHeld& operator=(const TakingSignalsHeld&) = delete;
};

}  // namespace

TerminalSignalsHeld::TerminalSignalsHeld() {
  FillSignalSets();
  sigprocmask(SIG_BLOCK, &handledSignals, &previous);
}

TerminalSignalsHeld::~TerminalSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

bool StdoutTerminalSize(int& columns, int& rows) {
  if (!isatty(STDOUT_FILENO)) return false;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool TakeTerminal() {
  FillSignalSets();
  if (tcgetattr(STDOUT_FILENO, &savedModes) != 0) return false;
  runModes = savedModes;
  // No echo of typed keys or of the driver's own "^C"; NOFLSH keeps a Ctrl-C from discarding
  // output already queued, which would leave the terminal behind what the renderer sent.
  runModes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOCTL));
  runModes.c_lflag |= NOFLSH;
  // The renderer places every byte itself; without output processing the driver passes each
  // update through in one piece.
  runModes.c_oflag &= static_cast<tcflag_t>(~OPOST);
  const TakingSignalsHeld hold;
  if (tcsetattr(STDOUT_FILENO, TCSANOW, &runModes) != 0) return false;
  modesSaved = 1;
  held = 1;
  ForEachExitSignal([](int sig) { Catch(sig, OnExitSignal, 0); });
  for (int sig : StopSignals) Catch(sig, OnStopSignal, SA_RESTART);
  Catch(SIGCONT, OnContinue, SA_RESTART);
  Catch(SIGWINCH, OnResize, SA_RESTART);
  return true;
}

void ReleaseTerminal() {
  if (!modesSaved) return;
  const TerminalSignalsHeld hold;
  ForEachExitSignal([](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == OnExitSignal) signal(sig, SIG_DFL);
  });
  for (int sig : StopSignals) Uncatch(sig, OnStopSignal);
  Uncatch(SIGCONT, OnContinue);
  if (held) tcsetattr(STDOUT_FILENO, TCSANOW, &savedModes);
  held = 0;
  modesSaved = 0;
}

std::string_view UndrawnTerminalRestore() {
  return "\x1b[m"      // attributes reset
         "\x1b[?7h"    // autowrap on
         "\x1b[?25h";  // cursor shown
}

bool TerminalHeld() { return held != 0; }

bool RetakeTerminal() {
  if (held) return true;
  const TerminalSignalsHeld hold;
  if (modesSaved && !held && Foreground()) Take();
  return held != 0;
}

bool RedrawPending() { return redrawFlag != 0; }
void TakeRedraw() { redrawFlag = 0; }

void SetRestoreCursor(int column, int row) { restoreCell = (row << 8) | column; }
void NoteCursorHidden(bool hidden) { cursorHidden = hidden ? 1 : 0; }

// No SA_RESTART: a break must interrupt a read or write that blocks (a log that is a FIFO nobody
// reads), and the interrupted call then acts on it.
void InstallBreakHandler() { Catch(SIGINT, OnBreak, 0); }

void IgnoreFileSizeSignal() { SetAction(SIGXFSZ, SIG_IGN, 0); }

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
