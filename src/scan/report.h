#pragma once
// One match report: a coloured line in the scan area, then the run log's match line. The fixed
// parts of both are prepared once for the pass's outer record; each report patches its inner
// fields into them.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/cell_line.h"
#include "console/console.h"
#include "console/screen.h"
#include "runlog/run_log.h"

namespace twin {

/// A field as reports print it, with room behind its bytes for the fixed-size moves that copy it.
struct PrintedField {
  char bytes[MatchFieldRoom] = {};
  std::uint8_t size = 0;

  std::string_view View() const { return {bytes, size}; }
};

/// A name for printing: shorter than 23 characters, padded with blanks to 24; else unchanged.
/// At most MatchFieldSize bytes are taken.
PrintedField PadName(std::string_view name);

/// A key for printing: shorter than 8, padded with blanks to 8; exactly 8 kept; longer, cut to 7.
PrintedField FitKey(std::string_view key);

/// A record's name and key as a report prints them (PadName, FitKey), and whether they are clean:
/// no control byte, so that the log takes them as they are and none acts on the screen.
struct PrintedFields {
  PrintedField name;
  PrintedField key;
  bool clean = false;
};

PrintedFields Printed(std::string_view name, std::string_view key);

/// The items of a report line, in order: each is an output statement of its own in its colour.
/// "! - <outer name> (<inner key>)  -> <inner name> (<outer key>)"
enum ReportItem : int {
  Bang, Dash, OuterName, OpenInnerKey, InnerKey, CloseInnerKey, Arrow, InnerName, OpenOuterKey,
  OuterKey, CloseOuterKey, ReportItems,
};

/// An item's text (empty for a field, whose text is the record's) and colour.
struct ReportPiece {
  std::string_view text;
  unsigned char color;
};

/// Where the log's match line splits its arrow into the report's two items.
inline constexpr std::size_t ArrowAt = MatchArrow.find('-');

/// The report line's layout: every item's text and colour, in the order of ReportItem.
inline constexpr ReportPiece ReportLayout[ReportItems] = {
    {"!", LightRed},
    {" - ", LightGray},
    {{}, White},
    {" (", LightGray},
    {{}, Magenta},
    {MatchArrow.substr(0, ArrowAt), LightGray},
    {MatchArrow.substr(ArrowAt), Cyan},
    {{}, Yellow},
    {" (", LightGray},
    {{}, LightBlue},
    {")", LightGray},
};
static_assert(ReportItems <= CellLine::MaxItems);

/// The room of a report line's end " (<outer key>)", for the move that copies it (the rooms'
/// contract: runlog/log_lines.h).
inline constexpr int ReportEndRoom = 16;

/// The report line of one pass: the screen line's cells with its outer items in place and its
/// end " (<outer key>)" ready, and the log's match line prepared for the outer record.
struct ReportLine {
  CellLine row;
  int innerAt;                  ///< the row's cell where the inner key goes
  unsigned char endCh[ReportEndRoom];  ///< " (<outer key>)" and its colours
  unsigned char endAttr[ReportEndRoom];
  int endSize;
  bool outerClean;
  MatchLine log;
  /// The time of the report being made, read before each report; it starts zero with the rest
  /// of the run's state, not at ClockReading's own 1 January.
  ClockReading clock = {0, 0, 0, 0, 0, 0, 0, 0};
};

/// Prepares the report line for a pass whose outer record prints as `outer`.
void PrepareReport(ReportLine& line, const PrintedFields& outer);

/// The literals between a report's inner key and inner name (the log's MatchArrow, as the items
/// CloseInnerKey and Arrow) as cells, in a move of eight.
struct ReportMiddleCells {
  unsigned char ch[8];
  unsigned char attr[8];
};
constexpr ReportMiddleCells MakeReportMiddle() {
  static_assert(MatchArrow.size() <= 8);
  ReportMiddleCells cells = {};
  for (std::size_t k = 0; k < MatchArrow.size(); ++k) {
    cells.ch[k] = static_cast<unsigned char>(MatchArrow[k]);
    cells.attr[k] = ReportLayout[k < ArrowAt ? CloseInnerKey : Arrow].color;
  }
  return cells;
}
inline constexpr ReportMiddleCells ReportMiddle = MakeReportMiddle();

/// The screen line of a report on `inner`: its inner items patched into the prepared row.
inline void PatchReport(ReportLine& line, const PrintedFields& inner) {
  // Each field is moved whole into the row, past its own end where it is shorter than the move;
  // what lies past its end is overwritten by the next move.
  CellLine& row = line.row;
  int at = line.innerAt;
  std::memcpy(row.ch + at, inner.key.bytes, 16);
  std::memset(row.attr + at, ReportLayout[InnerKey].color, 16);
  at += inner.key.size;
  row.ends[InnerKey] = static_cast<std::uint8_t>(at);
  std::memcpy(row.ch + at, ReportMiddle.ch, 8);
  std::memcpy(row.attr + at, ReportMiddle.attr, 8);
  row.ends[CloseInnerKey] = static_cast<std::uint8_t>(at + ArrowAt);
  at += static_cast<int>(MatchArrow.size());
  row.ends[Arrow] = static_cast<std::uint8_t>(at);
  std::memcpy(row.ch + at, inner.name.bytes, MatchFieldRoom);
  std::memset(row.attr + at, ReportLayout[InnerName].color, MatchFieldRoom);
  at += inner.name.size;
  row.ends[InnerName] = static_cast<std::uint8_t>(at);
  std::memcpy(row.ch + at, line.endCh, ReportEndRoom);
  std::memcpy(row.attr + at, line.endAttr, ReportEndRoom);
  row.ends[OpenOuterKey] = static_cast<std::uint8_t>(at + ReportLayout[OpenOuterKey].text.size());
  row.ends[OuterKey] =
      static_cast<std::uint8_t>(at + line.endSize - ReportLayout[CloseOuterKey].text.size());
  row.ends[CloseOuterKey] = static_cast<std::uint8_t>(at + line.endSize);
  row.shownOnly = line.outerClean & inner.clean;
}

/// The patched row's inner key, middle and inner name as they show: the log's inner fields, with
/// MatchInnerRoom cells readable from their start.
inline std::string_view InnerText(const ReportLine& line) {
  return {reinterpret_cast<const char*>(line.row.ch) + line.innerAt,
          static_cast<std::size_t>(line.row.ends[InnerName] - line.innerAt)};
}

/// Reads the clock, writes the screen line at the cursor, then the log's match line: the outer
/// name with the inner key, then the inner name with the outer key.
inline void ReportMatch(RunLog& log, ReportLine& line, const PrintedFields& inner) {
  line.clock = ReadClock();
  PatchReport(line, inner);
  WriteCellLine(line.row);
  WriteLineEnd();
  WriteMatchLine(log, line.log, line.clock, InnerText(line), inner.clean);
}

}  // namespace twin
