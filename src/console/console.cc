// The run's one screen and how it reaches the user. The model changes at every operation; in
// terminal mode the terminal is brought up to date whenever time can pass: at SyncConsole (before
// a file call that can block), at the end of a statement or at the scan's SyncConsoleAfterFrame
// that comes more than a frame after the last look, and before the program ends or stops for a
// break. While the run goes on an update never waits for the terminal: it goes out as the
// terminal takes it without waiting, and at the pace the terminal reports (pace.h), a piece at a
// time; an update starts once the last is all out. What is still to go when the final screen
// comes is put off, the view taken exactly as far as the terminal got (sent.h), and the final
// update mends the difference. Only that final update waits, bounded, so no end waits for ever on
// a terminal that takes nothing. In plain mode the final screen is printed when the program ends.
#include "console/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cell_line_writer.h"
#include "console/pace.h"
#include "console/plain.h"
#include "console/screen.h"
#include "console/sent.h"
#include "console/terminal.h"
#include "console/tty.h"
#include "fatal/fatal.h"  // a break ends the run through the exit procedure

namespace twin {
namespace {

constexpr long long FrameNanoseconds = MinFrameNanoseconds;

// Room for any update and end: a repaint of every cell, each a move (at most 8 bytes), a colour
// (at most 8) and a glyph (at most 3), with the scrolls and the restore in the rest.
constexpr std::size_t FrameRoom = ScreenRows * ScreenColumns * (8 + 8 + 3) + 1024;
static_assert(HandOverRoom <= HandOverSize, "the handlers keep all of the hand-over bytes");

enum class Mode { Plain, Terminal, Stopped };

struct Console {
  Screen screen;
  TerminalView view;
  Mode mode = Mode::Plain;
  /// How the plain final screen sends glyphs: UTF-8 to a pipe or a file, by the locale's rule
  /// to a terminal, which may read UTF-8 continuation bytes as controls.
  Charset plainCharset = Charset::Utf8;
  bool breakArmed = true;  ///< false from the start of the end on
  bool cut = false;        ///< a write stopped inside a frame: the terminal may be mid-sequence
  long long lastUpdate = 0;  ///< the last look at the terminal
  FramePace pace;
  std::string frame;         ///< the update being sent
  std::size_t sent = 0;      ///< the bytes of `frame` the terminal has taken
  TerminalView before;       ///< the view `frame` was rendered from
  ScreenChanges frameChanges;  ///< what `frame` was to bring up to date
  std::string owed;          ///< the rest of a unit the terminal took part of: it goes first
};

Console console;

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

/// How an update goes out: in frames during the run (when due, at the terminal's pace, never
/// waiting), now (due or not, still never waiting), or as the final screen (bounded).
enum class UpdateKind { Frame, Now, Final };

/// The bytes at the start of `bytes` that are whole units and at most `limit`.
std::size_t WholeUnits(std::string_view bytes, std::size_t limit) {
  std::size_t size = 0;
  while (size < bytes.size()) {
    const std::size_t unit = UnitSize(bytes.substr(size));
    if (size + unit > limit) break;
    size += unit;
  }
  return size;
}

/// Sends what the terminal and its pace take now of the update in progress.
void Send(Console& c, long long now) {
  while (c.sent < c.frame.size()) {
    const std::string_view rest = std::string_view(c.frame).substr(c.sent);
    const std::size_t allowed = Allowance(c.pace, now);
    const std::size_t offer = allowed >= rest.size() ? rest.size() : WholeUnits(rest, allowed);
    if (offer == 0) return;
    bool failed = false;
    const std::size_t taken = WriteWhatFits(rest.substr(0, offer), failed);
    // The terminal may have gone (hung up); the run goes on, as screen writes cannot fail.
    c.sent = failed ? c.frame.size() : c.sent + taken;
    Wrote(c.pace, now, offer, taken, c.sent == c.frame.size());
    if (taken < offer) return;
  }
}

/// The update in progress is given up: the terminal is to be drawn again whole.
void DropRest(Console& c) {
  if (c.sent < c.frame.size() || !c.owed.empty()) c.cut = true;
  c.frame.clear();
  c.sent = 0;
  c.owed.clear();
}

/// What is still to go of the update in progress is put off, to be mended by the next.
void PutOffRest(Console& c) {
  if (c.sent >= c.frame.size()) return;
  c.view = c.before;
  PutOff(c.view, c.frame, c.sent, c.frameChanges, c.screen.changes, c.owed);
  c.frame.clear();
  c.sent = 0;
}

void Update(UpdateKind kind) {
  Console& c = console;
  const long long now = MonotonicNanoseconds();
  c.lastUpdate = now;
  if (!TerminalHeld() && !RetakeTerminal()) {
    // Continued in the background: the screen waits until the program is in the foreground.
    return;
  }
  if (RedrawPending()) {
    // Taken again after a stop: the terminal shows what the shell left there, in its colours.
    TakeRedraw();
    DropRest(c);
    if (c.view.cleared) {
      c.view.redraw = true;
      c.view.sgr = 0;  // the setup sent on taking it again reset the attributes
      c.view.cursorShown = -1;
    }
  }
  if (c.cut && c.view.cleared) {
    // What the terminal shows after a cut frame is unknown: all of it again.
    c.view.redraw = true;
    c.view.sgr = -1;
    c.view.cursorShown = -1;
  }
  const bool resized = ResizePending();
  if (resized) {
    TakeResize();
    DropRest(c);
    int columns, rows;
    if (StdoutTerminalSize(columns, rows) && columns > 0 && rows > 0) {
      c.view.columns = columns;
      c.view.rows = rows;
    }
    if (c.view.cleared) c.view.redraw = true;
  }
  if (kind == UpdateKind::Final) {
    PutOffRest(c);
  } else if (c.sent < c.frame.size()) {
    Send(c, now);  // the update in progress goes on; the next starts once it is all out
    return;
  }
  if (!resized && !c.screen.changes.any && !c.view.redraw && c.owed.empty()) return;
  // Until the first clear of everything the terminal shows what was there before the program,
  // and nothing is drawn over it: an end in that state prints plain lines below it instead.
  if (!c.view.cleared && !c.screen.changes.fullClear) return;
  if (kind == UpdateKind::Frame && !UpdateDue(c.pace, now, OutputQueued())) return;
  c.before = c.view;
  c.frameChanges = c.screen.changes;
  // The frame keeps the room taken up front; the owed rest of a unit fits a string's own room.
  c.frame.assign(c.owed);
  c.owed.clear();
  if (c.cut) c.frame += CancelSequence;
  c.cut = false;
  RenderUpdate(c.screen, c.view, c.frame);
  c.screen.changes = ScreenChanges{};
  // The row an ending signal leaves the cursor on, below the frame's text, is the frame's own
  // before any of the frame can show: a signal that lands once it shows must not find the
  // previous frame's.
  const int lowest = LowestTextRow(c.screen);
  const bool pastLast = lowest >= c.view.rows;
  char giveBack[HandOverRoom], take[HandOverRoom];
  SetHandOverBytes(HandBackBytes(giveBack, pastLast ? c.view.rows : lowest + 1, pastLast),
                   RetakeBytes(take, c.view.cursorShown == 0));
  c.sent = 0;
  if (c.frame.empty()) return;
  if (kind == UpdateKind::Final) {
    c.cut = !WriteBounded(c.frame);
    c.sent = c.frame.size();
  } else {
    Send(c, now);
  }
  c.lastUpdate = MonotonicNanoseconds();
}

/// The end of a run that never cleared the screen: the terminal as found, then the model's rows
/// as plain lines where the terminal's cursor stands, below whatever it showed before.
void RenderUndrawnEnd(const Screen& screen, Charset charset, std::string& out) {
  AppendUndrawnRestore(out);
  int last = ScreenRows;
  while (last > 0 && ShownWidth(screen, last) == 0) --last;
  for (int r = 1; r <= last; ++r) {
    AppendPlainRow(screen, r, charset, out);
    out += "\r\n";  // output processing is still off
  }
}

void UpdateAfterFrame() {
  Console& c = console;
  if (c.mode == Mode::Terminal && (c.screen.changes.any || c.sent < c.frame.size()) &&
      MonotonicNanoseconds() - c.lastUpdate > FrameNanoseconds)
    Update(UpdateKind::Frame);
}

/// The end of every output statement: a late update, then an operator break noted meanwhile.
void EndOfStatement() {
  UpdateAfterFrame();
  if (BreakPending()) ActOnPendingBreak();
}

}  // namespace

bool ChooseTerminal(bool stdoutIsTerminal, const char* term, int columns, int rows) {
  if (!stdoutIsTerminal || term == nullptr || term[0] == '\0') return false;
  if (std::strcmp(term, "dumb") == 0) return false;
  return columns >= ScreenColumns && rows >= MinTerminalRows;
}

void StartConsole(void (*beforeTaking)()) {
  Console& c = console;
  InstallBreakHandler();
  IgnoreFileSizeSignal();
  int columns = 0, rows = 0;
  const bool tty = StdoutTerminalSize(columns, rows);
  const Charset charset = TerminalSpeaksUtf8() ? Charset::Utf8 : Charset::Ascii;
  if (StdoutIsTerminal()) c.plainCharset = charset;
  if (!ChooseTerminal(tty, TerminalType(), columns, rows)) return;
  if (beforeTaking != nullptr) beforeTaking();
  char giveBack[HandOverRoom], take[HandOverRoom];
  switch (TakeTerminal(HandBackBytes(giveBack, 0), RetakeBytes(take, false))) {
    case TerminalTaken::Held: break;
    case TerminalTaken::Refused: return;
    case TerminalTaken::Broken:
      // A break while the program waited for the terminal's foreground: the run ends with
      // nothing written, the terminal as it was.
      c.mode = Mode::Stopped;
      FatalExit(ExitCode::OperatorBreak);
  }
  // The size again: the terminal may have changed while the program waited for it.
  StdoutTerminalSize(columns, rows);
  c.mode = Mode::Terminal;
  StartView(c.view, c.screen, columns, rows, !EnvSet("NO_COLOR"), charset);
  const char* term = std::getenv("TERM");
  c.view.eraseInPen = ErasesInPen(term, std::getenv("STY"), std::getenv("TMUX"),
                                  DescribedBackColorErase(term));
  c.cut = WriteScreen(TerminalSetup()) == Written::Cut;
  c.lastUpdate = MonotonicNanoseconds();
  c.pace = StartPace(BytesPerSecond(OutputSpeed()), c.lastUpdate);
}

void SetTextColor(int color) { SetTextColor(console.screen, color); }
void SetWindow(int left, int top, int right, int bottom) {
  SetWindow(console.screen, left, top, right, bottom);
}
void MoveCursor(int column, int row) { MoveCursor(console.screen, column, row); }
int CursorColumn() { return CursorColumn(console.screen); }
int CursorRow() { return CursorRow(console.screen); }
void ClearWindow() { ClearWindow(console.screen); }

void WriteText(std::string_view text) {
  WriteText(console.screen, text);
  EndOfStatement();
}

namespace {

// The terminal's statement ends of a line: a late update acts at the first of them.
[[gnu::noinline]] void WriteCellLineOnTerminal(const CellLine& line) {
  // The statements of one line come microseconds apart: they share one look at the clock, at the
  // line's start.
  bool late = MonotonicNanoseconds() - console.lastUpdate > FrameNanoseconds;
  WriteCellLine(
      console.screen, line, [&late] { return late || BreakPending(); },
      [&late] {
        EndOfStatement();
        late = false;
      });
}

}  // namespace

void WriteCellLine(const CellLine& line) {
  // Only a break or, on the terminal, a late update acts at a statement's end.
  if (console.mode == Mode::Terminal) {
    WriteCellLineOnTerminal(line);
    return;
  }
  WriteCellLine(console.screen, line, FlagLook<breakFlag>{}, [] { EndOfStatement(); });
}

void WriteLine(std::string_view text) {
  WriteText(console.screen, text);
  WriteLineEnd(console.screen);
  EndOfStatement();
}

void WriteLineEnd() {
  WriteLineEnd(console.screen);
  EndOfStatement();
}

void SetCursorShape(unsigned char start, unsigned char end) {
  SetCursorShape(console.screen, start, end);
}

void SyncConsole() {
  if (console.mode == Mode::Terminal) Update(UpdateKind::Now);
}

void SyncConsoleAfterFrame() { UpdateAfterFrame(); }

namespace {

// The break acted on: pending keys dropped, "^C" and a line break shown, the run ended with 255.
[[noreturn, gnu::noinline, gnu::cold]] void ActOnBreak() {
  ClearBreak();
  FlushPendingKeys();
  WriteText(console.screen, "^C\r\n");
  FatalExit(ExitCode::OperatorBreak);
}

}  // namespace

void ActOnPendingBreak() {
  if (BreakPending() && console.breakArmed) ActOnBreak();
}

void DisarmBreak() { console.breakArmed = false; }

FinalScreen StopConsole() {
  Console& c = console;
  // The final update's buffer holds the restore after it: the update put off what is left of
  // the one in progress first.
  std::string& out = c.frame;
  FinalScreen shown = FinalScreen::Shown;
  c.breakArmed = false;  // every write from here is bounded
  if (c.mode == Mode::Terminal) {
    Update(UpdateKind::Final);
    // From here a stop waits until the terminal is handed back for good.
    const TerminalSignalsHeld held;
    if (RedrawPending()) Update(UpdateKind::Final);  // stopped during it: the whole screen again
    if (TerminalHeld()) {
      out.clear();
      if (c.cut) out += CancelSequence;
      if (c.view.cleared)
        RenderRestore(c.screen, c.view, out);
      else
        RenderUndrawnEnd(c.screen, c.view.charset, out);
      WriteBounded(out);
    }
    ReleaseTerminal();
    // A break noted while the final screen went out (a terminal that took nothing meanwhile
    // waited for it) ends the run as a break, as on a pipe.
    if (BreakPending()) shown = FinalScreen::Broken;
  } else if (c.mode == Mode::Plain) {
    char text[PlainScreenRoom];
    const Written written =
        WriteScreen(std::string_view(text, RenderPlain(c.screen, c.plainCharset, text)));
    if (written != Written::All)
      shown = written == Written::Cut ? FinalScreen::Broken : FinalScreen::Lost;
  }
  c.mode = Mode::Stopped;
  return shown;
}

// Both strings a frame is made in: they change places when a frame owes the rest of a unit.
// The plain final screen is made on the stack.
void ReserveConsoleRoom() {
  if (console.mode != Mode::Terminal) return;
  console.frame.reserve(FrameRoom);
  console.owed.reserve(FrameRoom);
}

void StopConsoleWithoutMemory(std::string_view line) {
  Console& c = console;
  c.breakArmed = false;
  // Continued in the background, the program writes nothing over the foreground's screen.
  const bool shows = c.mode == Mode::Plain || (c.mode == Mode::Terminal && TerminalHeld());
  if (c.mode == Mode::Terminal) HandBackTerminal();
  if (shows) {
    WriteBounded(line);
    WriteBounded(c.mode == Mode::Plain ? "\n" : "\r\n");
  }
  c.mode = Mode::Stopped;
}

void WriteErrorStream(std::string_view text) { WriteAll(Stream::Error, text); }

const Screen& ConsoleScreen() { return console.screen; }

#ifdef TWIN_FUZZ
void ResetConsole() { console = Console{}; }
#endif

}  // namespace twin
