#pragma once
// One match report: a coloured line in the scan area, then the run log's match line.

#include <string_view>

#include "runlog/run_log.h"
#include "userbase/phone_key.h"

namespace twin {

/// A name for printing: shorter than 23 characters, padded with blanks to 24; else unchanged.
FieldString PadName(std::string_view name);

/// A key for printing: shorter than 8, padded with blanks to 8; exactly 8 kept; longer, cut to 7.
FieldString FitKey(std::string_view key);

/// A record's name and key as a report prints them (PadName, FitKey), and whether the log can
/// take them as they are (no control byte).
struct PrintedFields {
  FieldString name;
  FieldString key;
  bool clean = false;
};

PrintedFields Printed(std::string_view name, std::string_view key);

/// Reads the clock, writes the screen line at the cursor, then the log's match line: the outer
/// name with the inner key, then the inner name with the outer key.
void ReportMatch(RunLog& log, const PrintedFields& outer, const PrintedFields& inner);

/// The same from the fields as read.
void ReportMatch(RunLog& log, std::string_view outerName, std::string_view outerKey,
                 std::string_view innerName, std::string_view innerKey);

}  // namespace twin
