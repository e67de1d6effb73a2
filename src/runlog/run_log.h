#pragma once
// The run log "twin10ms.log": created on first use, appended to afterwards, one block per run.
// Every line reaches the file with one write when it is complete; a failed or short write ends
// the run (101) with the file cut back to its last whole line, so no line is ever torn.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/checked_io.h"
#include "runlog/timestamp.h"

namespace twin {

constexpr const char* RunLogName = "twin10ms.log";

/// The most bytes an event line's head "<prefix> <Timestamp> TWIN " takes.
constexpr std::size_t EventHeadCapacity = 2 + TimestampCapacity + 6;

/// The most bytes of a match line's field, and the room a field copied as it is has from its
/// start: it is copied in whole moves of 16 bytes.
constexpr std::size_t MatchFieldSize = 36;
constexpr std::size_t MatchFieldRoom = 48;

/// The text between a match line's inner fields, and the room the inner fields with it between
/// them have from their start: they are copied in whole moves of 16 bytes.
constexpr std::string_view MatchArrow = ")  -> ";
constexpr std::size_t MatchInnerRoom = 80;
static_assert(MatchFieldSize + MatchArrow.size() + MatchFieldSize <= MatchInnerRoom);

struct RunLog {
  int fd = -1;
  std::string pending;  ///< statements of the line not yet ended by CR LF
};

/// A match line prepared for one outer record, as a scan writes thousands a second with the same
/// outer fields: "! <Timestamp> TWIN  Found: <outer name> (" for the time it shows, made again
/// when that time changes, then the inner fields' place, then " (<outer key>)" CR LF.
/// Control bytes of the outer fields are "?" here already.
struct MatchLine {
  static constexpr std::size_t Capacity = 256;
  char bytes[Capacity];
  std::size_t innerAt;   ///< where the inner key goes; 0 until a head is made
  /// The reading the head shows, but its hundredths, as bytes: a ClockReading does not start at
  /// zero, and a line does.
  unsigned char headTime[offsetof(ClockReading, hundredths)];
  char outerName[MatchFieldSize];
  std::size_t outerNameSize;
  char end[MatchFieldRoom];
  std::size_t endSize;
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

/// Prepares the match lines of one outer record. Fields of at most MatchFieldSize bytes.
void PrepareMatchLine(MatchLine& line, std::string_view outerName, std::string_view outerKey);

/// The "! " line of a match, from the line prepared for its outer record and its inner fields as
/// the report prints them, "<inner key>)  -> <inner name>" (each field at most MatchFieldSize
/// bytes), at the time of `clock`, in one write: the outer name with the inner key, then the
/// inner name with the outer key. When `clean`, `inner` holds no control byte and has
/// MatchInnerRoom bytes readable from its start (the caller holds it in storage of that size);
/// otherwise each control byte is written as "?".
void WriteMatchLine(RunLog& log, MatchLine& line, const ClockReading& clock,
                    std::string_view inner, bool clean);

/// The same line from four fields of any bytes, prepared for this line alone.
void WriteMatchLine(RunLog& log, const ClockReading& clock, std::string_view outerName,
                    std::string_view innerKey, std::string_view innerName,
                    std::string_view outerKey);

/// Whether a field holds a byte that a match line writes as "?".
bool HasControlBytes(std::string_view field);

/// TextSeparator and an empty line.
void WriteLogFooter(RunLog& log);

void CloseRunLog(RunLog& log);

}  // namespace twin
