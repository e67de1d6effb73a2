#pragma once
// The run log "twin10ms.log": created on first use, appended to afterwards, one block per run.
// Every line reaches the file with one write when it is complete; a failed or short write ends
// the run (101) with the file cut back to its last whole line, so no line is ever torn.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/checked_io.h"
#include "runlog/timestamp.h"
#include "userbase/phone_key.h"

namespace twin {

constexpr const char* RunLogName = "twin10ms.log";

/// The most bytes an event line's head "<prefix> <Timestamp> TWIN " takes.
constexpr std::size_t EventHeadCapacity = 2 + TimestampCapacity + 6;
/// The most bytes a match line takes: its head, its literals and four fields.
constexpr std::size_t MatchLineCapacity = EventHeadCapacity + 32 + 4 * NameSize;

struct RunLog {
  int fd = -1;
  std::string pending;  ///< statements of the line not yet ended by CR LF
  /// The match line being assembled. Its head "! <Timestamp> TWIN  Found: " stays from one
  /// line to the next with the reading it shows: a scan writes thousands of match lines a
  /// second, and the head changes once a second.
  char matchLine[MatchLineCapacity] = {};
  std::size_t matchFieldsAt = 0;  ///< where the fields start; 0 until a head is made
  ClockReading matchHeadClock;
};

/// Appends when a file of that name exists, otherwise creates it. A regular file is then locked
/// for the rest of the run (a second run at the same time ends with 5 before writing anything)
/// and cut at an end-of-file mark, 0x1A, found in its last 128 bytes. A log that is the file
/// `userBase` (the user base under another name) ends the run with 5, nothing written.
void OpenRunLog(RunLog& log, std::optional<FileId> userBase = std::nullopt);

/// One output statement; text ending in CR LF completes a line, which is then written.
void WriteLog(RunLog& log, std::string_view text);

/// Empty line, TextHeader1, TextHeader2, TextTagline, TextSeparator.
void WriteLogHeader(RunLog& log);

/// "<prefix> <Timestamp> TWIN " and " <text>" CR LF (two statements), at the time of `clock`:
/// two blanks stand between TWIN and the text.
void WriteEventLine(RunLog& log, const ClockReading& clock, char prefix, std::string_view text);

/// The "! " line of a match, from the four fields printed by the report; control bytes of the
/// names and keys are written as "?".
void WriteMatchLine(RunLog& log, const ClockReading& clock, const FieldString& outerName,
                    const FieldString& innerKey, const FieldString& innerName,
                    const FieldString& outerKey);

/// Whether a field holds a byte that a match line writes as "?".
bool HasControlBytes(std::string_view field);

/// The same line from four fields that hold no such byte (the caller has asked HasControlBytes
/// once for fields that many lines write): they are only copied.
void WriteCleanMatchLine(RunLog& log, const ClockReading& clock, const FieldString& outerName,
                         const FieldString& innerKey, const FieldString& innerName,
                         const FieldString& outerKey);

/// TextSeparator and an empty line.
void WriteLogFooter(RunLog& log);

void CloseRunLog(RunLog& log);

}  // namespace twin
