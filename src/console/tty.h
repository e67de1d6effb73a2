#pragma once
// The console's edge to the operating system: the terminal's size and modes, the signals, the
// clock and the one write-all. Every termios, ioctl and signal call of the program is in tty.cc.

#include <signal.h>

#include <string_view>

namespace twin {

/// The size of the terminal on stdout; false when stdout is not a terminal.
bool StdoutTerminalSize(int& columns, int& rows);

/// Saves the terminal's modes and turns keyboard echo off; installs the handlers that restore
/// the terminal on SIGTERM, SIGHUP and SIGQUIT and then end the process by the signal, and the
/// SIGWINCH flag. False when the modes cannot be read (then nothing was changed).
bool TakeTerminal();

/// Puts the saved modes back and the signal handlers of TakeTerminal to their defaults.
void ReleaseTerminal();

/// The cell where a signal's restore leaves the cursor; kept current with what the terminal shows.
void SetRestoreCursor(int column, int row);

/// Notes SIGINT in a flag, in every mode; the signal interrupts a blocking call.
void InstallBreakHandler();
extern volatile sig_atomic_t breakFlag;  ///< set by the SIGINT handler only
inline bool BreakPending() { return breakFlag != 0; }  // tested at the end of every statement
inline void ClearBreak() { breakFlag = 0; }
void FlushPendingKeys();  ///< discards typed input not read yet

bool ResizePending();  ///< a SIGWINCH came since the last TakeResize
void TakeResize();

/// Writes all of `bytes` to `fd`, through interruptions and short writes; false on an error.
bool WriteAll(int fd, std::string_view bytes);

long long MonotonicNanoseconds();

}  // namespace twin
