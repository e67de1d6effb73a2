#pragma once
// The console's edge to the operating system: the terminal's size and modes, the signals, the
// clock and the writes to standard output and standard error. The interface speaks the
// program's own types; every terminal, signal and write call of the console is in
// tty_<platform>.cc. The bytes it writes to the terminal are all made by the renderers.

#include <csignal>
#include <cstddef>
#include <string_view>

namespace twin {

/// Whether standard output is a terminal (on Windows, a console).
bool StdoutIsTerminal();

/// The terminal's type as the renderer's choice reads it: TERM; on Windows, where a console of
/// the system's own sets none, TERM when set and else "windows-console".
const char* TerminalType();

/// Whether the terminal is sent glyphs in UTF-8: as the locale in force names it (LC_ALL,
/// LC_CTYPE, LANG; see TerminalCharset); on Windows always, as a console is written in UTF-16.
bool TerminalSpeaksUtf8();

/// The size of the terminal on stdout; false when stdout is not a terminal.
bool StdoutTerminalSize(int& columns, int& rows);

/// How TakeTerminal ended: the terminal held; refused (not the run's controlling terminal, or
/// its modes cannot be read or set), nothing changed; or a break came while the program waited
/// outside the foreground, nothing changed.
enum class TerminalTaken { Held, Refused, Broken };

/// Takes stdout's terminal when it is the program's controlling terminal: waits until the program
/// is in its foreground (asleep; any ending signal ends it there, the terminal untouched, and a
/// break ends the wait), then saves the terminal's modes and turns keyboard echo off; installs
/// the handlers that restore the terminal on every signal whose default action ends the process
/// and then end it by the signal, the handlers that give the terminal back on a stop (Ctrl-Z,
/// SIGTTIN, SIGTTOU) and take it again when the program continues, and the SIGWINCH flag.
/// `giveBack` and `take` are the handlers' first bytes, as for SetHandOverBytes.
TerminalTaken TakeTerminal(std::string_view giveBack, std::string_view take);

/// Puts the saved modes back and the signal handlers of TakeTerminal to their defaults.
void ReleaseTerminal();

/// Hands the terminal back as an ending signal's handler does, with the hand-back bytes made
/// ahead and the modes as found, then as ReleaseTerminal: an end that needs no memory.
void HandBackTerminal();

/// Whether the program's modes are in force: false from a stop until the program, continued in
/// the foreground, has taken the terminal again.
bool TerminalHeld();

/// Takes the terminal again after a stop when the program is now in the foreground, as the
/// continue handler does; true when the terminal is held afterwards.
bool RetakeTerminal();

/// The terminal was taken again after a stop: what it shows is no longer what the program drew.
bool RedrawPending();
void TakeRedraw();

/// The bytes the signal handlers write: `giveBack` when they hand the terminal back (at an
/// ending signal or a stop), `take` when they take it again after a stop. The console keeps them
/// current with what the terminal shows; a handler never sees a half-made pair. Each at most
/// HandOverSize bytes.
inline constexpr std::size_t HandOverSize = 64;
void SetHandOverBytes(std::string_view giveBack, std::string_view take);

/// A set of signals as the platform holds it, kept as bytes: the signals held back before a
/// TerminalSignalsHeld scope began.
struct HeldSignals {
  alignas(16) unsigned char bytes[128];
};

/// Holds back every signal that ends, stops or continues the program for its scope, so that the
/// terminal changes hands in one piece: a stop or an ending signal waits until the scope ends.
struct TerminalSignalsHeld {
  TerminalSignalsHeld();
  ~TerminalSignalsHeld();
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

  HeldSignals previous;
};

/// Notes SIGINT in a flag, in every mode; the signal interrupts a blocking call.
void InstallBreakHandler();
extern volatile std::sig_atomic_t breakFlag;  ///< set by the SIGINT handler only
inline bool BreakPending() { return breakFlag != 0; }  // tested at the end of every statement
inline void ClearBreak() { breakFlag = 0; }
void FlushPendingKeys();  ///< discards typed input not read yet

/// SIGXFSZ ignored, in every mode: a write past the file-size limit then fails with EFBIG and
/// the run ends with its write error, as on a full disk.
void IgnoreFileSizeSignal();

bool ResizePending();  ///< a SIGWINCH came since the last TakeResize
void TakeResize();

/// The program's two output streams.
enum class Stream { Output, Error };

/// Writes all of `bytes` to `stream`, through interruptions and short writes; false on an error,
/// with errno set (on Windows too, to the nearest errno of the system's error).
bool WriteAll(Stream stream, std::string_view bytes);

/// How a write to the screen ended.
enum class Written { All, Cut, Failed };

/// Writes all of `bytes` to standard output like WriteAll, waiting as long as the terminal (or
/// pipe) does not take them, but drops the rest (Cut) when an operator break is noted meanwhile,
/// or when the terminal changed hands meanwhile (a stop; continued in the background, the
/// program must not write over the foreground's screen).
Written WriteScreen(std::string_view bytes);

/// Writes what the terminal on standard output takes of `bytes` without waiting for ever, for
/// the ends of the program: a terminal that takes nothing for about a second is given up on, and
/// from then on is given only what it takes at once. True when all went out.
/// Async-signal-safe.
bool WriteBounded(std::string_view bytes);

/// Writes what the terminal on standard output takes of `bytes` at once, without waiting; returns
/// how many bytes went out. `failed` is set on an error other than a full queue.
std::size_t WriteWhatFits(std::string_view bytes, bool& failed);

/// The output speed, in baud, that standard output's terminal reports; 0 when it reports none.
long long OutputSpeed();

/// The bytes standard output's terminal holds in its output queue, not yet sent, where it shows
/// them (a serial line); 0 where it shows none (a pseudo-terminal).
long long OutputQueued();

/// What the terminal's description (terminfo) of `term` says of back-colour erase: 1 it
/// erases in the pen's colour, 0 it does not, -1 there is no description to read.
int DescribedBackColorErase(const char* term);

long long MonotonicNanoseconds();

}  // namespace twin
