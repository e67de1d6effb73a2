#pragma once
// The program's console: one 80x25 colour text screen (the model in screen.h), shown on the
// terminal while the program runs when stdout is a terminal of at least 80x24 whose TERM is set
// and not "dumb", and otherwise printed as plain text when the program ends.
// Positions are column, row, 1-based inside the current window. A refused request changes nothing.

#include <string_view>

namespace twin {

struct Screen;
struct CellLine;

/// Takes the terminal (or chooses plain output) and the break and signal handling. Once, first.
/// `beforeTaking`, when given, runs just before a terminal is taken, and only then.
void StartConsole(void (*beforeTaking)() = nullptr);

void SetTextColor(int color);  ///< foreground 0-15; the background is kept, blink turned off
void SetWindow(int left, int top, int right, int bottom);  ///< screen coordinates
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void ClearWindow();

/// One output statement: wraps and scrolls inside the window; CR, LF, BEL and BS act, every other
/// byte is shown as its glyph. An operator break noted before it ends the run at its end (255).
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  ///< the text, then CR LF, as one statement
void WriteLineEnd();                    ///< CR LF as a statement of its own
/// Each item of a line as an output statement of its own, SetTextColor then WriteText, in one
/// call: the scan's report lines set a colour before each of their eleven items. A line that
/// StoresAsCells is copied in as cells, by the time anything can look at them (screen.h).
void WriteCellLine(const CellLine& line);

/// The two bytes of the PC cursor shape; bit 0x20 of `start` hides the cursor.
void SetCursorShape(unsigned char start, unsigned char end);

/// Brings the terminal up to date with the model; called before a file call that can block.
void SyncConsole();

/// The same once more than a frame (10 ms) has passed since the last update: for a loop that
/// computes between its statements, such as the scan, whose records come thousands a second.
void SyncConsoleAfterFrame();

/// An operator break noted since the last look ends the run here: the screen shows "^C" and a
/// line break and the run ends with 255. Output statements look at their end, and file calls
/// before they may block and when a break interrupts them. Nothing happens once the break is
/// disarmed.
void ActOnPendingBreak();

/// From here on a break is no longer acted on (the exit procedure is running).
void DisarmBreak();

/// How the final screen reached the user: shown (or given up on, on a terminal that took nothing
/// for a second), lost (the plain final screen could not be written), or broken off by an
/// operator break while its write waited (a reader or a terminal that takes nothing).
enum class FinalScreen { Shown, Lost, Broken };

/// At process end: the last update (or the plain final screen) and the terminal as found. When
/// the terminal has fewer rows than the screen and the cursor lies below its last one, the rows
/// it cannot show follow the restore as plain lines, so that the last line written is seen.
FinalScreen StopConsole();

/// Takes the memory that the terminal's updates and the end of the run need, once, when a failed
/// request for memory already ends the run: from then on a run that runs out of memory can still
/// show its end. The plain final screen needs none.
void ReserveConsoleRoom();

/// The end when memory runs out even for the end's own work: the terminal handed back with the
/// bytes made ahead (as at an ending signal, needing no memory), then `line` and a line end.
void StopConsoleWithoutMemory(std::string_view line);

/// Plain text to standard error, for what cannot go to the screen.
void WriteErrorStream(std::string_view text);

/// Whether the terminal renderer is the one to use, from stdout's state and size and TERM.
bool ChooseTerminal(bool stdoutIsTerminal, const char* term, int columns, int rows);

/// The run's screen model, for tests and test drivers that compare it with what is shown.
const Screen& ConsoleScreen();

#ifdef TWIN_FUZZ
/// The fuzz build's next run in the same process: the console as before StartConsole.
void ResetConsole();
#endif

}  // namespace twin
