// The program runs as the session leader of a fresh pseudo-terminal, as under a login shell, or,
// as a job, in a group of its own under a session leader that waits for it. The harness holds
// a slave side of its own open as well: at the slave's last close a master read can give EIO
// before the last bytes written to it are read, and a program that a signal ends writes its
// restore just before it goes. Once the program has ended, a mark written there behind
// everything it wrote shows where its output ends; where the terminal takes no mark (its output
// stopped with Ctrl-S), the harness lets go and reads up to the EIO (a job's session leader
// still holds the terminal: to the read that finds the queue empty). The terminal's modes are
// read through the master after the end: on Linux they are the slave's.
#include "harness/vterm_harness.h"

#include "harness/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace twin::testing {

struct Emulator::State {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int columns = 0, rows = 0;
};

namespace {

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator::State*>(user)->cursorVisible = value->boolean;
  return 1;
}

VTermScreenCallbacks MakeCallbacks() {
  VTermScreenCallbacks callbacks = {};
  callbacks.settermprop = OnTermProp;
  return callbacks;
}

const VTermScreenCallbacks ScreenCallbacks = MakeCallbacks();

/// A colour that is not the terminal's own: its palette index, or -2 for a direct colour.
int PaletteIndexOf(const VTermColor& color) {
  return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color",
                                  "LANG=C.UTF-8"};
  const char* home = std::getenv("HOME");
  env.push_back(std::string("HOME=") + (home ? home : "/"));
  for (const std::string& entry : extra) {
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (eq != std::string::npos) env.push_back(entry);
  }
  return env;
}

}  // namespace

const TermCell& TermSnapshot::At(int column, int row) const {
  return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
}

std::string TermSnapshot::Row(int row) const {
  std::string line;
  std::size_t kept = 0;
  for (int c = 1; c <= columns; ++c) {
    line += At(c, row).glyph;
    if (At(c, row).glyph != " ") kept = line.size();
  }
  line.resize(kept);
  return line;
}

std::string TermSnapshot::Text() const {
  std::string text;
  for (int r = 1; r <= rows; ++r) text += Row(r) + "\n";
  return text;
}

Emulator::Emulator(int columns, int rows) : state(std::make_unique<State>()) {
  state->vt = vterm_new(rows, columns);
  state->columns = columns;
  state->rows = rows;
  vterm_set_utf8(state->vt, 1);
  state->screen = vterm_obtain_screen(state->vt);
  vterm_screen_set_callbacks(state->screen, &ScreenCallbacks, state.get());
  vterm_screen_reset(state->screen, 1);
}

Emulator::~Emulator() { vterm_free(state->vt); }

void Emulator::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(state->vt, bytes.data(), bytes.size());
}

void Emulator::Resize(int columns, int rows) {
  vterm_set_size(state->vt, rows, columns);
  state->columns = columns;
  state->rows = rows;
}

TermSnapshot Emulator::Snapshot() const {
  TermSnapshot snap;
  snap.columns = state->columns;
  snap.rows = state->rows;
  snap.cells.resize(static_cast<std::size_t>(snap.columns * snap.rows));
  for (int r = 0; r < snap.rows; ++r) {
    for (int c = 0; c < snap.columns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(state->screen, VTermPos{r, c}, &cell);
      TermCell& out = snap.cells[static_cast<std::size_t>(r * snap.columns + c)];
      out.glyph.clear();
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        AppendUtf8(out.glyph, cell.chars[i]);
      if (out.glyph.empty()) out.glyph.push_back(' ');
      out.fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : PaletteIndexOf(cell.fg);
      out.bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : PaletteIndexOf(cell.bg);
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(state->vt), &pos);
  snap.cursorColumn = pos.col + 1;
  snap.cursorRow = pos.row + 1;
  snap.cursorVisible = state->cursorVisible;
  return snap;
}

bool Emulator::ProbeAutowrap() {
  Feed("\x1b[2J\x1b[1;" + std::to_string(state->columns) + "HAB");
  return Snapshot().At(1, 2).glyph == "B";
}

bool Emulator::ProbeFullScrollRegion() {
  Feed("\x1b[2J\x1b[HT\x1b[" + std::to_string(state->rows) + ";1H\n");
  return Snapshot().At(1, 1).glyph != "T";
}

bool Emulator::ProbeOwnColors() {
  Feed("\x1b[HX");
  const TermCell cell = Snapshot().At(1, 1);
  return cell.fg == -1 && cell.bg == -1;
}

namespace {

// The child's side: the terminal as its standard streams, default signal actions, then the
// program. Never returns.
[[noreturn]] void StartProgram(int slave, const TermRun& run, char* const* argv, char* const* envp) {
  if (run.stdinNull) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    if (none > 2) close(none);
  } else {
    dup2(slave, 0);
  }
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  if (run.nonBlocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
  DefaultSignals();
  if (chdir(run.dir.c_str()) != 0) _exit(126);
  if (run.addressSpaceLimit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(run.addressSpaceLimit),
                                 static_cast<rlim_t>(run.addressSpaceLimit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// What the session leader of a job run reports at each change of the program's state.
struct JobReport {
  int status = 0;      ///< the wait status
  int fileFlags = -1;  ///< the terminal's file status flags then
};

// The session leader of a job run: starts the program as the terminal's foreground process
// group, reports its pid and then each of its wait statuses (stops included) with the terminal's
// file status flags on `report`, and stays until `hold` is closed, so that the terminal is not
// hung up while the harness reads.
[[noreturn]] void LeadJob(int slave, int report, int hold, const TermRun& run, char* const* argv,
                          char* const* envp) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);  // a background group may take the terminal only so
    tcsetpgrp(slave, getpid());
    StartProgram(slave, run, argv, envp);
  }
  setpgid(job, job);  // whichever of the two comes first
  (void)!write(report, &job, sizeof job);
  for (;;) {
    JobReport state;
    const pid_t got = waitpid(job, &state.status, WUNTRACED);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    state.fileFlags = fcntl(slave, F_GETFL);  // the same open terminal as the program's
    (void)!write(report, &state, sizeof state);
    if (!WIFSTOPPED(state.status)) break;
  }
  char byte;
  while (read(hold, &byte, 1) != 0 && errno == EINTR) {
  }
  _exit(0);
}

// Whether autowrap is on, the scroll region whole and the colours the terminal's own after
// `output`, probed on copies of the terminal so that the running one is left as it is.
void ProbeModes(const std::string& output, int columns, int rows, TermStop& stop) {
  Emulator copy(columns, rows);
  copy.Feed(output);
  stop.autowrap = copy.ProbeAutowrap();
  Emulator again(columns, rows);
  again.Feed(output);
  stop.fullScrollRegion = again.ProbeFullScrollRegion();
  Emulator third(columns, rows);
  third.Feed(output);
  stop.ownColors = third.ProbeOwnColors();
}

}  // namespace

TermResult RunInTerminal(const TermRun& run) {
  TermResult result;
  int master = -1, slave = -1;
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(run.columns);
  size.ws_row = static_cast<unsigned short>(run.rows);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    result.timedOut = true;
    return result;
  }
  struct termios modes;
  tcgetattr(slave, &modes);
  modes.c_lflag |= ECHO | ECHOCTL | ICANON | ISIG;
  modes.c_lflag &= static_cast<tcflag_t>(~NOFLSH);
  tcsetattr(slave, TCSANOW, &modes);

  std::vector<std::string> env = ChildEnvironment(run.env);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.args;
  std::string program = run.program;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2] = {-1, -1}, hold[2] = {-1, -1};
  if (run.asJob && (pipe2(report, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)) {
    result.timedOut = true;
    return result;
  }
  // Its own open file description: non-blocking, whatever the program does with its flags.
  int holder = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    close(master);
    if (run.asJob) {
      close(report[0]);
      close(hold[1]);
      LeadJob(slave, report[1], hold[0], run, argv.data(), envp.data());
    }
    StartProgram(slave, run, argv.data(), envp.data());
  }
  close(slave);
  pid_t pid = child;  // the program
  if (run.asJob) {
    close(report[1]);
    close(hold[0]);
    while (read(report[0], &pid, sizeof pid) < 0 && errno == EINTR) {
    }
    fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  bool exited = false, stopped = false;
  int status = 0, fileFlags = -1;
  // Takes in what the program's state has become since the last look, without reaping it.
  auto lookAtProgram = [&] {
    if (exited) return;
    int got = 0;
    if (run.asJob) {
      JobReport state;
      while (read(report[0], &state, sizeof state) == static_cast<ssize_t>(sizeof state)) {
        got = state.status;
        fileFlags = state.fileFlags;
        if (WIFSTOPPED(got)) {
          stopped = true;
        } else {
          status = got;
          exited = true;
        }
      }
    } else if (waitpid(pid, &got, WNOHANG | WUNTRACED) == pid) {
      if (WIFSTOPPED(got)) {
        stopped = true;
      } else {
        status = got;
        exited = true;
      }
    }
  };

  Emulator emulator(run.columns, run.rows);
  const auto started = std::chrono::steady_clock::now();
  std::size_t next = 0;
  bool awaitingStop = false;
  bool reading = true;
  // Reads everything the program wrote before now: a mark written to the terminal behind it
  // comes out after it. A program seen asleep may have written its last bytes just before, and
  // the kernel passes them on to the master a moment later. Where the terminal takes no mark
  // (output stopped), what was read stands.
  auto readAllWritten = [&] {
    static constexpr std::string_view SyncMark = "{twin-harness: all read}";
    if (holder < 0 || write(holder, SyncMark.data(), SyncMark.size()) !=
                          static_cast<ssize_t>(SyncMark.size()))
      return;
    std::string pending;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char chunk[4096];
    while (std::chrono::steady_clock::now() < giveUp) {
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) {
        pending.append(chunk, static_cast<std::size_t>(n));
        const std::size_t mark = pending.find(SyncMark);
        if (mark == std::string::npos) continue;
        pending.erase(mark, SyncMark.size());
        break;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      struct pollfd p = {master, POLLIN, 0};
      poll(&p, 1, 20);
    }
    result.output += pending;
    emulator.Feed(pending);
  };
  auto takeActions = [&] {
    while (next < run.actions.size()) {
      if (awaitingStop) return;
      const TermAction& a = run.actions[next];
      if (result.output.size() < a.afterBytes) return;
      if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(a.afterMs)) return;
      if (!a.afterText.empty() && emulator.Snapshot().Text().find(a.afterText) == std::string::npos)
        return;
      if (a.afterBlocked && !ProcessSleeps(pid)) return;
      if (a.when && !a.when()) return;
      if (a.afterBlocked && a.snapshot) readAllWritten();
      if (a.resizeColumns > 0) {
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(a.resizeColumns);
        ws.ws_row = static_cast<unsigned short>(a.resizeRows);
        emulator.Resize(a.resizeColumns, a.resizeRows);
        ioctl(master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
      }
      if (!a.input.empty()) (void)!write(master, a.input.data(), a.input.size());
      if (!a.shellText.empty()) {
        const int other = open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (other >= 0) {
          (void)!write(other, a.shellText.data(), a.shellText.size());
          close(other);
        }
      }
      if (a.awaitStop) {
        stopped = false;
        awaitingStop = true;
      }
      if (a.signal != 0) kill(pid, a.signal);
      if (a.snapshot) result.snapshots.push_back(emulator.Snapshot());
      if (a.stopReading) reading = false;
      if (a.pauseReadingMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.pauseReadingMs));
      if (a.call) a.call();
      ++next;
    }
  };
  // Once the program has stopped and what it wrote before is read: the terminal as it is then.
  auto recordStop = [&] {
    TermStop stop;
    stop.screen = emulator.Snapshot();
    ProbeModes(result.output, stop.screen.columns, stop.screen.rows, stop);
    tcgetattr(master, &stop.modes);
    stop.fileFlags = fileFlags;
    result.stops.push_back(stop);
    awaitingStop = false;
  };

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMs);
  bool stopSeen = false;  // the stop was seen before the last read that found nothing
  // The end of the output: written to the slave once the program has ended, so that it follows
  // the last byte the program wrote; what is read from then on waits in `tail` until it shows.
  static constexpr std::string_view EndMark = "{twin-harness: end of output}";
  std::size_t markSent = 0;
  bool endMarked = false;
  std::string tail;
  char buffer[65536];
  takeActions();
  for (;;) {
    if (!reading) {
      lookAtProgram();
      if (exited) break;
      takeActions();
      if (std::chrono::steady_clock::now() > deadline) {
        result.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0 && endMarked) {
      tail.append(buffer, static_cast<std::size_t>(n));
      const std::size_t mark = tail.find(EndMark);
      if (mark == std::string::npos) continue;
      result.output += tail.substr(0, mark);
      emulator.Feed(std::string_view(tail).substr(0, mark));
      break;
    }
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      emulator.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      takeActions();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN)) break;  // EIO: the terminal's slave side is closed
    if (awaitingStop && stopSeen) {
      // Everything written before the stop was in the terminal's queue when the stop was seen,
      // and a read that finds the queue empty has waited for the kernel to pass it on.
      recordStop();
      stopSeen = false;
    }
    lookAtProgram();
    if (exited && !endMarked && holder >= 0) {
      // The queue was just found empty, so it has room for the mark.
      const ssize_t w = write(holder, EndMark.data() + markSent, EndMark.size() - markSent);
      if (w > 0) markSent += static_cast<std::size_t>(w);
      endMarked = markSent == EndMark.size();
      if (endMarked) continue;
      if (markSent == 0) {  // output stopped: the end is the EIO, or for a job this read
        close(holder);
        holder = -1;
        if (run.asJob) break;  // its session leader holds the terminal open
      }
    }
    if (awaitingStop && stopped) {
      stopSeen = true;
      continue;
    }
    takeActions();
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      break;
    }
    struct pollfd p = {master, POLLIN, 0};
    poll(&p, 1, 20);
  }
  if (result.timedOut && !exited) kill(pid, SIGKILL);
  tcgetattr(master, &result.modes);  // before the session leader goes and the terminal with it
  if (run.asJob) {
    fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) & ~O_NONBLOCK);
    while (!exited) {
      JobReport state;
      const ssize_t r = read(report[0], &state, sizeof state);
      if (r < 0 && errno == EINTR) continue;
      if (r != static_cast<ssize_t>(sizeof state)) break;
      fileFlags = state.fileFlags;
      if (!WIFSTOPPED(state.status)) {
        status = state.status;
        exited = true;
      }
    }
    close(report[0]);
    close(hold[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else if (!exited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.fileFlags = fileFlags;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  const int reader = open(ptsname(master), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (reader >= 0) {
    char typed[256];
    for (ssize_t n; (n = read(reader, typed, sizeof typed)) > 0;)
      result.typedAhead.append(typed, static_cast<std::size_t>(n));
    close(reader);
  }
  if (holder >= 0) close(holder);
  close(master);

  result.screen = emulator.Snapshot();
  result.autowrap = emulator.ProbeAutowrap();
  result.fullScrollRegion = emulator.ProbeFullScrollRegion();
  result.ownColors = emulator.ProbeOwnColors();
  return result;
}

bool ShowsCaretC(const TermSnapshot& s) {
  for (int row = 1; row <= s.rows; ++row)
    for (int column = 1; column <= s.columns; ++column) {
      if (s.At(column, row).glyph != "^") continue;
      if (column < s.columns ? s.At(column + 1, row).glyph == "C"
                             : row < s.rows && s.At(1, row + 1).glyph == "C")
        return true;
    }
  return false;
}

}  // namespace twin::testing
