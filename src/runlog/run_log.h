#pragma once
// The run log "twin10ms.log": created on first use, appended to afterwards, one block per run.
// Every line reaches the file with one write when it is complete; a failed or short write ends
// the run (101) with the file cut back to its last whole line, so no line is ever torn.

#include <optional>
#include <string>
#include <string_view>

#include "fileio/checked_io.h"
#include "runlog/log_lines.h"
#include "runlog/timestamp.h"

namespace twin {

constexpr const char* RunLogName = "twin10ms.log";

struct RunLog {
  int fd = -1;
  std::string pending;  ///< statements of the line not yet ended by CR LF
};

/// Appends when a file of that name exists, otherwise creates it. A regular file or a FIFO is
/// then locked for the rest of the run (a second run at the same time ends with 5 before writing
/// anything; a device is not locked), and a regular file cut at an end-of-file mark, 0x1A, found
/// in its last 128 bytes. A log that is the file
/// `userBase` (the user base under another name) ends the run with 5, nothing written.
void OpenRunLog(RunLog& log, std::optional<FileId> userBase = std::nullopt);

/// One output statement; text ending in CR LF completes a line, which is then written.
void WriteLog(RunLog& log, std::string_view text);

/// Empty line, TextHeader1, TextHeader2, TextTagline, TextSeparator.
void WriteLogHeader(RunLog& log);

/// "<prefix> <Timestamp> TWIN " and " <text>" CR LF (two statements), at the time of `clock`:
/// two blanks stand between TWIN and the text.
void WriteEventLine(RunLog& log, const ClockReading& clock, char prefix, std::string_view text);

/// The "! " line of a match (MatchLineBytes) in one write.
inline void WriteMatchLine(RunLog& log, MatchLine& line, const ClockReading& clock,
                           std::string_view inner, bool clean) {
  const std::string_view bytes = MatchLineBytes(line, clock, inner, clean);
  if (log.pending.empty())
    AppendWhole(log.fd, bytes);
  else
    WriteLog(log, bytes);  // the line belongs to the statement not yet ended
}

/// TextSeparator and an empty line.
void WriteLogFooter(RunLog& log);

void CloseRunLog(RunLog& log);

}  // namespace twin
