#pragma once
// The console's edge to the operating system: the terminal's size and modes, the signals, the
// clock and the one write-all. Every termios, ioctl and signal call of the program is in tty.cc.

#include <signal.h>

#include <string_view>

namespace twin {

/// The size of the terminal on stdout; false when stdout is not a terminal.
bool StdoutTerminalSize(int& columns, int& rows);

/// Saves the terminal's modes and turns keyboard echo off; installs the handlers that restore
/// the terminal on every signal whose default action ends the process and then end it by the
/// signal, the handlers that give the terminal back on a stop (Ctrl-Z, SIGTTIN, SIGTTOU) and take
/// it again when the program continues, and the SIGWINCH flag. False when the modes cannot be
/// read (then nothing was changed).
bool TakeTerminal();

/// Puts the saved modes back and the signal handlers of TakeTerminal to their defaults.
void ReleaseTerminal();

/// The restore before anything was drawn: no scroll region was set then, and a reset of it would
/// move the cursor home, into the text the terminal showed before the program.
std::string_view UndrawnTerminalRestore();

/// Whether the program's modes are in force: false from a stop until the program, continued in
/// the foreground, has taken the terminal again.
bool TerminalHeld();

/// Takes the terminal again after a stop when the program is now in the foreground, as the
/// continue handler does; true when the terminal is held afterwards.
bool RetakeTerminal();

/// The terminal was taken again after a stop: what it shows is no longer what the program drew.
bool RedrawPending();
void TakeRedraw();

/// The cell where a signal's restore leaves the cursor; kept current with what the terminal
/// shows. Until it is first set the restore leaves the cursor where it is.
void SetRestoreCursor(int column, int row);

/// Whether taking the terminal again after a stop hides the cursor; kept current likewise.
void NoteCursorHidden(bool hidden);

/// Holds back every signal that ends, stops or continues the program for its scope, so that the
/// terminal changes hands in one piece: a stop or an ending signal waits until the scope ends.
struct TerminalSignalsHeld {
  TerminalSignalsHeld();
  ~TerminalSignalsHeld();
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

  sigset_t previous;
};

/// Notes SIGINT in a flag, in every mode; the signal interrupts a blocking call.
void InstallBreakHandler();
extern volatile sig_atomic_t breakFlag;  ///< set by the SIGINT handler only
inline bool BreakPending() { return breakFlag != 0; }  // tested at the end of every statement
inline void ClearBreak() { breakFlag = 0; }
void FlushPendingKeys();  ///< discards typed input not read yet

/// SIGXFSZ ignored, in every mode: a write past the file-size limit then fails with EFBIG and
/// the run ends with its write error, as on a full disk.
void IgnoreFileSizeSignal();

bool ResizePending();  ///< a SIGWINCH came since the last TakeResize
void TakeResize();

/// Writes all of `bytes` to `fd`, through interruptions and short writes; false on an error.
bool WriteAll(int fd, std::string_view bytes);

long long MonotonicNanoseconds();

}  // namespace twin
