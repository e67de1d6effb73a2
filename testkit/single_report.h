#pragma once
// A report outside a scan, for the tests, the benchmarks and the fuzz targets: the line prepared
// for this report alone, then the report the scan makes.

#include <string_view>

#include "runlog/run_log.h"
#include "scan/report.h"

namespace twin::testing {

/// A report from the fields as read, as the scan makes it, on a line prepared for it alone.
inline void ReportMatch(RunLog& log, std::string_view outerName, std::string_view outerKey,
                        std::string_view innerName, std::string_view innerKey) {
  ReportLine line;
  PrepareReport(line, Printed(outerName, outerKey));
  twin::ReportMatch(log, line, Printed(innerName, innerKey));
}

}  // namespace twin::testing
