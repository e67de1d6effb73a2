#pragma once
// The run log's lines as bytes: the head of an event line and the match line, which a scan
// writes thousands a second. Pure formatting; the file is run_log.h's.

#include <cstddef>
#include <string_view>

#include "runlog/timestamp.h"

namespace twin {

/// The most bytes an event line's head "<prefix> <Timestamp> TWIN " takes.
constexpr std::size_t EventHeadCapacity = 2 + TimestampCapacity + 6;

// The rooms of a report's fields, which the screen line and the match line share. A field is
// held in storage larger than itself, its room, so that it is copied in moves of a fixed size
// (16 bytes, or its whole room) with no look at its length: a move reads past the field's end,
// within its room, and what it writes past the end is overwritten by the next move or lies
// beyond the line's end. Whoever holds a field for such a copy keeps its whole room readable.

/// The most bytes of a match line's field (a name; a key is shorter).
constexpr std::size_t MatchFieldSize = 36;
/// The room a field has from its start.
constexpr std::size_t MatchFieldRoom = 48;

/// The text between a match line's inner fields, and the room the inner fields with it between
/// them have from their start.
constexpr std::string_view MatchArrow = ")  -> ";
constexpr std::size_t MatchInnerRoom = 80;
static_assert(MatchFieldSize + MatchArrow.size() + MatchFieldSize <= MatchInnerRoom);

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

/// "<prefix> <Timestamp> TWIN " at `out`, which has room for EventHeadCapacity bytes; returns
/// the end.
char* PutEventHead(char* out, char prefix, const ClockReading& clock);

/// Prepares the match lines of one outer record. Fields of at most MatchFieldSize bytes.
void PrepareMatchLine(MatchLine& line, std::string_view outerName, std::string_view outerKey);

/// The "! " line of a match, CR LF included, from the line prepared for its outer record and its
/// inner fields as the report prints them, "<inner key>)  -> <inner name>" (each field at most
/// MatchFieldSize bytes), at the time of `clock`: the outer name with the inner key, then the
/// inner name with the outer key. When `clean`, `inner` holds no control byte and has
/// MatchInnerRoom bytes readable from its start (the caller holds it in storage of that size);
/// otherwise each control byte is written as "?". The bytes lie in `line` until its next use.
std::string_view MatchLineBytes(MatchLine& line, const ClockReading& clock,
                                std::string_view inner, bool clean);

/// Whether a field holds a byte that a match line writes as "?".
bool HasControlBytes(std::string_view field);

}  // namespace twin
