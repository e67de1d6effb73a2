#pragma once
// The command line. A run takes no argument; the program answers --help and --version and
// refuses every other argument, before it touches the terminal, the screen or a file.

namespace twin {

/// The exit codes of the answers, as sysexits.h has them.
inline constexpr int UsageErrorExit = 64;   ///< EX_USAGE: an argument that is not taken
inline constexpr int OutputErrorExit = 74;  ///< EX_IOERR: standard output took not all the text

/// Answers a command line with arguments and gives the exit code. -h or --help alone prints the
/// usage on standard output, -V or --version alone the line "twin " and the version: 0, or 74
/// with a line on standard error when standard output fails. Any other command line prints one
/// line naming its first argument not taken (its control bytes as '?') and the usage on
/// standard error: 64.
int AnswerArguments(int argc, const char* const argv[]);

}  // namespace twin
