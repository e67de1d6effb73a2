#pragma once
// A real terminal emulator for the tests: libvterm fed with the bytes of a program run under a
// pseudo-terminal (RunInTerminal), or with bytes given directly (Emulator).

#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace twin::testing {

/// One cell as the emulator shows it.
struct TermCell {
  std::string glyph = " ";  ///< UTF-8; an empty cell shows " "
  int fg = -1;              ///< palette index (-2 a direct colour), or -1 for the terminal's own
  int bg = -1;              ///< palette index, or -1 for the terminal's own background
};

/// The emulator's screen at one moment.
struct TermSnapshot {
  int columns = 0, rows = 0;
  std::vector<TermCell> cells;  ///< row-major
  int cursorColumn = 0, cursorRow = 0;  ///< 1-based
  bool cursorVisible = true;

  const TermCell& At(int column, int row) const;  ///< 1-based
  std::string Row(int row) const;                 ///< the row's glyphs, trailing blanks removed
  std::string Text() const;                       ///< every row by Row, each ended by "\n"
};

/// An in-process libvterm screen of a given size, fed bytes directly.
struct Emulator {
  Emulator(int columns, int rows);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);
  TermSnapshot Snapshot() const;
  /// Probes after the run, changing the screen: whether autowrap is on, and whether the scroll
  /// region is the whole screen.
  bool ProbeAutowrap();
  bool ProbeFullScrollRegion();
  /// Whether text written now shows in the terminal's own colours, as a shell's would.
  bool ProbeOwnColors();

  struct State;
  std::unique_ptr<State> state;
};

/// Something done to the running program once its output has reached a point.
struct TermAction {
  std::size_t afterBytes = 0;  ///< once this many bytes were written,
  std::string afterText;       ///< and, when not empty, the screen shows this text,
  int afterMs = 0;             ///< and this many milliseconds have passed since the start
  bool afterBlocked = false;   ///< and the program sleeps in a system call (a blocked write)
  std::function<bool()> when;  ///< and, when set, this says so (asked again until it does)
  std::string input;           ///< bytes typed on the terminal ("\x03" is Ctrl-C)
  int signal = 0;              ///< a signal sent to the program
  std::string shellText;       ///< bytes another process writes to the terminal, as a shell does
  int resizeColumns = 0, resizeRows = 0;  ///< a new terminal size (TIOCSWINSZ, so SIGWINCH)
  bool snapshot = false;       ///< record the screen in TermResult::snapshots
  std::function<void()> call;  ///< called once the rest of the action is done
  /// After the signal, wait until the program has stopped and all it wrote before is read,
  /// then record the terminal in TermResult::stops before the next action.
  bool awaitStop = false;
  /// From here on nobody reads the terminal: what the program writes stays in its queue, and a
  /// write that does not fit waits. The screen and output are then those read before.
  bool stopReading = false;
  /// Nobody reads the terminal for this long, then reading goes on.
  int pauseReadingMs = 0;
};

struct TermRun {
  std::string program = TWIN_BINARY;  ///< the built program unless told otherwise
  std::vector<std::string> args;
  /// The environment is PATH, HOME, TERM=xterm-256color and LANG=C.UTF-8 (a terminal that
  /// speaks UTF-8) plus these "NAME=value" entries; an entry "NAME" without '=' removes that
  /// variable.
  std::vector<std::string> env;
  std::string dir = ".";
  int columns = 80, rows = 25;
  std::vector<TermAction> actions;  ///< taken in order, each once
  int timeoutMs = 30000;
  /// Started as a shell starts a foreground job: in a process group of its own under a session
  /// leader that stays until the end, so that a stop signal stops it (a session leader's own
  /// group is orphaned, and the system discards a stop sent to it).
  bool asJob = false;
  /// The terminal's file status is non-blocking when the program starts, as another program
  /// that shares it may leave it.
  bool nonBlocking = false;
  bool stdinNull = false;  ///< standard input from /dev/null, the terminal only stdout and stderr
  long addressSpaceLimit = -1;  ///< the program's RLIMIT_AS in bytes, when >= 0
};

/// A run of the built program in `dir`, with the defaults above.
inline TermRun ProgramRun(const std::string& dir) {
  TermRun run;
  run.dir = dir;
  return run;
}

/// The terminal while the program was stopped.
struct TermStop {
  TermSnapshot screen;
  bool autowrap = false;
  bool fullScrollRegion = false;
  bool ownColors = false;
  struct termios modes = {};
  int fileFlags = -1;  ///< the terminal's file status flags (O_NONBLOCK...) then; job runs only
};

struct TermResult {
  int exitCode = -1;        ///< -1 when a signal ended the program
  int signal = 0;
  bool timedOut = false;    ///< killed after TermRun::timeoutMs
  std::string output;       ///< every byte the program wrote
  TermSnapshot screen;      ///< the screen after the program ended
  std::vector<TermSnapshot> snapshots;
  std::vector<TermStop> stops;
  bool autowrap = false;          ///< autowrap was on when the program ended
  bool fullScrollRegion = false;  ///< the scroll region was the whole screen then
  bool ownColors = false;         ///< the colours in force were the terminal's own then
  struct termios modes = {};      ///< the terminal's modes after the program ended
  /// The terminal's file status flags after the program ended, as the shell it shares them with
  /// finds them; job runs only (-1 otherwise).
  int fileFlags = -1;
  /// What a reader of the terminal (the shell) is given after the end of what was typed during
  /// the run.
  std::string typedAhead;
};

TermResult RunInTerminal(const TermRun& run);

/// Whether the screen shows the break's "^C", also where it wraps from the last column.
bool ShowsCaretC(const TermSnapshot& s);

}  // namespace twin::testing
