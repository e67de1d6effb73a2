// The exit-signal handler restores the terminal with async-signal-safe calls only: it writes the
// hand-back bytes that the console made ahead (of two copies, the one in force, so that a signal
// never finds one half made), without waiting more than about a second for a terminal that takes
// nothing, puts the saved modes back and re-raises the signal with its default action.
// A stop signal's handler gives the terminal back the same way, then stops the process with the
// signal's default action from inside the handler, so that a stop is not put off by a write that
// blocks; when the process continues it takes the terminal again (the modes of the run, the setup
// bytes, the cursor hidden if it was) and leaves the whole redraw to the next update. A process
// continued in the background leaves the terminal to the foreground: it is taken again only once
// the program is back in the foreground. The modes restored at the end are those found at the
// start, never those found on continuing (a shell may hand back the run's own modes then).
#include "console/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/glyphs.h"

namespace twin {

volatile std::sig_atomic_t breakFlag = 0;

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
int foundFileFlags = -1;               // stdout's file status flags as found
volatile sig_atomic_t stalled = 0;     // a bounded write gave up on the terminal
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

// The handlers' bytes, in two copies: the console fills the one not in force, then switches.
struct HandOver {
  char giveBack[HandOverSize];
  char take[HandOverSize];
  std::size_t giveBackSize = 0, takeSize = 0;
};
HandOver handOvers[2];
volatile sig_atomic_t handOverInForce = 0;

// Stdout's file status flags back as found: a bounded write that a signal cut may have left the
// terminal non-blocking, which the shell after the program must not inherit.
void RestoreFileFlags() {
  if (foundFileFlags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, foundFileFlags);
}

// The terminal as found: the restore bytes, then the modes found at the start.
void GiveBack() {
  const HandOver& h = handOvers[handOverInForce];
  WriteBounded(std::string_view(h.giveBack, h.giveBackSize));
  tcsetattr(STDOUT_FILENO, TCSANOW, &savedModes);
  held = 0;
}

// The terminal as during the run; the next update draws the whole screen.
void Take() {
  tcsetattr(STDOUT_FILENO, TCSANOW, &runModes);
  const HandOver& h = handOvers[handOverInForce];
  WriteBounded(std::string_view(h.take, h.takeSize));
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
  if (modesSaved) RestoreFileFlags();
  signal(sig, SIG_DFL);
  raise(sig);  // blocked until this handler returns, then ends the process
  errno = savedErrno;
}

void OnStopSignal(int sig);

void SetAction(int sig, void (*handler)(int), int flags, struct sigaction* found = nullptr) {
  FillSignalSets();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = handledSignals;
  sigaction(sig, &action, found);
}

// Without SA_RESTART: a screen write that the stop cut returns, and drops the rest of its frame
// rather than finish it over whatever the terminal shows once the program continues.
void OnStopSignal(int sig) {
  const int savedErrno = errno;
  const int flags = modesSaved ? ::fcntl(STDOUT_FILENO, F_GETFL) : -1;
  // In the background the terminal belongs to the foreground job: the program only stops.
  if (held && Foreground()) GiveBack();
  if (modesSaved) RestoreFileFlags();
  SetAction(sig, SIG_DFL, 0);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here until it is continued
  SetAction(sig, OnStopSignal, 0);
  if (flags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, flags);  // as the cut write had them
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
void OnWake(int) {}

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

enum class Waited { Foreground, Gone, Broken };

// Outside the foreground the program waits for it asleep, not stopped as at a terminal call the
// system would stop it at: a stopped process acts on no signal but SIGKILL and SIGCONT, and a
// break sent to the waiting job must end it. A shell continues the job it brings to the
// foreground, which wakes the wait at once; a look every 100 ms finds a foreground given by other
// means. No handler but the break's is installed yet, so any other ending signal ends the program
// here with the terminal as it was.
Waited WaitForForeground() {
  sigset_t wakers, previous;
  sigemptyset(&wakers);
  sigaddset(&wakers, SIGCONT);
  sigaddset(&wakers, SIGINT);
  sigprocmask(SIG_BLOCK, &wakers, &previous);
  Catch(SIGCONT, OnWake, 0);
  Waited waited;
  for (;;) {
    const pid_t group = tcgetpgrp(STDOUT_FILENO);
    if (group < 0) {  // hung up, or no longer the program's terminal
      waited = Waited::Gone;
      break;
    }
    if (group == getpgrp()) {
      waited = Waited::Foreground;
      break;
    }
    if (breakFlag) {
      waited = Waited::Broken;
      break;
    }
    const struct timespec look = {0, 100'000'000};
    ppoll(nullptr, 0, &look, &previous);
  }
  Uncatch(SIGCONT, OnWake);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return waited;
}

}  // namespace

static_assert(sizeof(sigset_t) <= sizeof(HeldSignals::bytes) &&
              alignof(sigset_t) <= alignof(HeldSignals));

TerminalSignalsHeld::TerminalSignalsHeld() {
  FillSignalSets();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handledSignals, &before);
  std::memcpy(previous.bytes, &before, sizeof before);
}

TerminalSignalsHeld::~TerminalSignalsHeld() {
  sigset_t before;
  std::memcpy(&before, previous.bytes, sizeof before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

const char* TerminalType() { return std::getenv("TERM"); }

bool TerminalSpeaksUtf8() {
  return TerminalCharset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")) ==
         Charset::Utf8;
}

bool StdoutTerminalSize(int& columns, int& rows) {
  if (!isatty(STDOUT_FILENO)) return false;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

TerminalTaken TakeTerminal(std::string_view giveBack, std::string_view take) {
  FillSignalSets();
  // Only the run's own controlling terminal is taken: one of another session (as under setsid)
  // belongs to whatever runs there, whose modes the run must not change.
  const pid_t session = getsid(0);
  if (session < 0 || tcgetsid(STDOUT_FILENO) != session) return TerminalTaken::Refused;
  SetHandOverBytes(giveBack, take);
  switch (WaitForForeground()) {
    case Waited::Foreground: break;
    case Waited::Gone: return TerminalTaken::Refused;
    case Waited::Broken: return TerminalTaken::Broken;
  }
  // From here the terminal changes hands in one piece: a signal waits until the handlers that
  // give it back are in place. The modes are read now, in the foreground, as the shell left them.
  const TerminalSignalsHeld hold;
  if (tcgetattr(STDOUT_FILENO, &savedModes) != 0) return TerminalTaken::Refused;
  runModes = savedModes;
  // No echo of typed keys or of the driver's own "^C"; NOFLSH keeps a Ctrl-C from discarding
  // output already queued, which would leave the terminal behind what the renderer sent.
  runModes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOCTL));
  runModes.c_lflag |= NOFLSH;
  // The renderer places every byte itself; without output processing the driver passes each
  // update through in one piece.
  runModes.c_oflag &= static_cast<tcflag_t>(~OPOST);
  if (tcsetattr(STDOUT_FILENO, TCSANOW, &runModes) != 0) return TerminalTaken::Refused;
  foundFileFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
  modesSaved = 1;
  held = 1;
  ForEachExitSignal([](int sig) { Catch(sig, OnExitSignal, 0); });
  for (int sig : StopSignals) Catch(sig, OnStopSignal, 0);
  Catch(SIGCONT, OnContinue, 0);
  Catch(SIGWINCH, OnResize, SA_RESTART);
  return TerminalTaken::Held;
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

void HandBackTerminal() {
  {
    const TerminalSignalsHeld hold;
    if (held && Foreground()) GiveBack();
    if (modesSaved) RestoreFileFlags();
  }
  ReleaseTerminal();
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

void SetHandOverBytes(std::string_view giveBack, std::string_view take) {
  HandOver& next = handOvers[1 - handOverInForce];
  next.giveBackSize = giveBack.size() < HandOverSize ? giveBack.size() : HandOverSize;
  std::memcpy(next.giveBack, giveBack.data(), next.giveBackSize);
  next.takeSize = take.size() < HandOverSize ? take.size() : HandOverSize;
  std::memcpy(next.take, take.data(), next.takeSize);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the copy is whole before it is in force
  handOverInForce = 1 - handOverInForce;
}

// No SA_RESTART: a break must interrupt a read or write that blocks (a log that is a FIFO nobody
// reads), and the interrupted call then acts on it. The action found is read in the same call as
// the handler goes in; a break ignored when the program started stays ignored: that action goes
// back, and a break the handler noted meanwhile is forgotten.
void InstallBreakHandler() {
  struct sigaction found;
  std::memset(&found, 0, sizeof found);
  SetAction(SIGINT, OnBreak, 0, &found);
  if (found.sa_handler != SIG_IGN) return;
  sigaction(SIGINT, &found, nullptr);
  breakFlag = 0;
}

void IgnoreFileSizeSignal() { SetAction(SIGXFSZ, SIG_IGN, 0); }

// Only a terminal whose foreground the program has: in the background the system would stop it
// at the flush, and the keys typed on another's terminal are not the program's.
void FlushPendingKeys() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO})
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) tcflush(fd, TCIFLUSH);
}

bool ResizePending() { return resizeFlag != 0; }
void TakeResize() { resizeFlag = 0; }

namespace {

/// Why a write left bytes unwritten: it took a part, a signal interrupted it, or the file (left
/// non-blocking by someone) takes nothing just now.
enum class Left { Part, Interrupted, NotNow };

enum class Wrote { All, Stopped, Failed };

/// The one write loop: writes `bytes` to `fd` until all went out or a write fails; after each
/// write that left some, `next(why)` says whether to write again. Async-signal-safe when `next`
/// is.
template <typename Next>
Wrote WriteLoop(int fd, std::string_view bytes, Next&& next) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    Left why;
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      if (bytes.empty()) break;
      why = Left::Part;
    } else if (n < 0 && errno == EINTR) {
      why = Left::Interrupted;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      why = Left::NotNow;
    } else {
      return Wrote::Failed;
    }
    if (!next(why)) return Wrote::Stopped;
  }
  return Wrote::All;
}

/// Waits until `fd` takes output, at most `milliseconds` (-1: as long as it takes).
void AwaitOutput(int fd, int milliseconds) {
  struct pollfd p = {fd, POLLOUT, 0};
  ::poll(&p, 1, milliseconds);
}

}  // namespace

bool WriteAll(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
  return WriteLoop(fd, bytes, [fd](Left why) {
           if (why == Left::NotNow) AwaitOutput(fd, -1);
           return true;
         }) == Wrote::All;
}

Written WriteScreen(std::string_view bytes) {
  const Wrote wrote = WriteLoop(STDOUT_FILENO, bytes, [](Left why) {
    // A signal came, or the terminal took part: a break or a change of hands ends the frame.
    if (breakFlag || (modesSaved && (!held || redrawFlag))) return false;
    if (why == Left::NotNow) AwaitOutput(STDOUT_FILENO, -1);
    return true;
  });
  if (wrote == Wrote::Failed) return Written::Failed;
  if (wrote == Wrote::Stopped) return Written::Cut;
  stalled = 0;  // the terminal takes output again
  return Written::All;
}

bool WriteBounded(std::string_view bytes) {
  constexpr long long GiveUpNanoseconds = 1'000'000'000;
  const int fd = STDOUT_FILENO;
  const int flags = ::fcntl(fd, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  long long deadline = MonotonicNanoseconds() + GiveUpNanoseconds;
  const Wrote wrote = WriteLoop(fd, bytes, [&deadline](Left why) {
    if (why == Left::Part) {
      deadline = MonotonicNanoseconds() + GiveUpNanoseconds;  // it takes something: wait on
      return true;
    }
    if (why == Left::Interrupted) return true;
    if (stalled) return false;
    const long long left = deadline - MonotonicNanoseconds();
    if (left <= 0) {
      stalled = 1;
      return false;
    }
    AwaitOutput(STDOUT_FILENO, static_cast<int>(left / 1'000'000) + 1);
    return true;
  });
  if (blocking) ::fcntl(fd, F_SETFL, flags);
  return wrote == Wrote::All;
}

std::size_t WriteWhatFits(std::string_view bytes, bool& failed) {
  const int fd = STDOUT_FILENO;
  const int flags = ::fcntl(fd, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
    break;
  }
  if (blocking) ::fcntl(fd, F_SETFL, flags);
  return written;
}

long long OutputSpeed() {
  struct termios modes;
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return 0;
  static constexpr struct {
    speed_t code;
    long long baud;
  } Speeds[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
#ifdef B57600
      {B57600, 57600},
#endif
#ifdef B115200
      {B115200, 115200},
#endif
#ifdef B230400
      {B230400, 230400},
#endif
#ifdef B460800
      {B460800, 460800},
#endif
#ifdef B921600
      {B921600, 921600},
#endif
  };
  const speed_t code = cfgetospeed(&modes);
  for (const auto& s : Speeds)
    if (s.code == code) return s.baud;
  return 0;
}

long long OutputQueued() {
  int queued = 0;
  if (ioctl(STDOUT_FILENO, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return queued;
}

namespace {

// The index of the back_color_erase flag among a compiled terminfo entry's booleans.
constexpr int BackColorEraseFlag = 28;

/// The flag from the compiled entry in `path` (the legacy or the 32-bit number format), or -1.
int BackColorEraseIn(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char entry[4096];
  struct stat st;
  ssize_t size = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = ::read(fd, entry, sizeof entry);
  ::close(fd);
  if (size < 12) return -1;
  const auto word = [&](int at) { return entry[at] | entry[at + 1] << 8; };
  if (word(0) != 0432 && word(0) != 01036) return -1;
  const int names = word(2), booleans = word(4);
  if (booleans <= BackColorEraseFlag) return 0;
  const long at = 12L + names + BackColorEraseFlag;
  if (at >= size) return -1;
  return entry[at] == 1 ? 1 : 0;
}

/// The flag from the entry of `term` in `folder` (`size` bytes of it), in either layout of the
/// folder (the first letter, or its code in hexadecimal), or -1.
int BackColorEraseInFolder(const char* folder, std::size_t size, const char* term) {
  if (size == 0) return -1;
  char path[1024];
  const int width = static_cast<int>(size);
  int n = std::snprintf(path, sizeof path, "%.*s/%c/%s", width, folder, term[0], term);
  int found = n > 0 && static_cast<std::size_t>(n) < sizeof path ? BackColorEraseIn(path) : -1;
  if (found >= 0) return found;
  n = std::snprintf(path, sizeof path, "%.*s/%02x/%s", width, folder,
                    static_cast<unsigned>(static_cast<unsigned char>(term[0])), term);
  return n > 0 && static_cast<std::size_t>(n) < sizeof path ? BackColorEraseIn(path) : -1;
}

constexpr const char* SystemFolders = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";

/// The same in each folder of the list `folders` (separated by ':'), an empty one standing for
/// the system's own; the first entry found counts.
int BackColorEraseInFolders(const char* folders, const char* term, bool emptyIsSystem) {
  for (const char* p = folders;;) {
    const char* end = std::strchr(p, ':');
    const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    const int found = size == 0 && emptyIsSystem ? BackColorEraseInFolders(SystemFolders, term, false)
                                                 : BackColorEraseInFolder(p, size, term);
    if (found >= 0) return found;
    if (end == nullptr) return -1;
    p = end + 1;
  }
}

}  // namespace

int DescribedBackColorErase(const char* term) {
  if (term == nullptr || term[0] == '\0' || term[0] == '.' || std::strchr(term, '/') != nullptr ||
      std::strlen(term) > 128)
    return -1;
  // The folders ncurses looks in, in its order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then the
  // system's own. Nothing is allocated: the console starts before the program can end a failed
  // allocation with its own code.
  int found = -1;
  if (const char* folder = std::getenv("TERMINFO"); folder != nullptr)
    found = BackColorEraseInFolder(folder, std::strlen(folder), term);
  if (const char* home = std::getenv("HOME"); found < 0 && home != nullptr && home[0] != '\0') {
    char folder[1024];
    const int n = std::snprintf(folder, sizeof folder, "%s/.terminfo", home);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof folder)
      found = BackColorEraseInFolder(folder, static_cast<std::size_t>(n), term);
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); found < 0 && dirs != nullptr)
    found = BackColorEraseInFolders(dirs, term, true);
  if (found < 0) found = BackColorEraseInFolders(SystemFolders, term, false);
  return found;
}

long long MonotonicNanoseconds() {
  // Read at the end of every output statement: the coarse clock costs a fraction of the fine
  // one, and its few milliseconds of grain only stretch a frame a little.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace twin
