#pragma once
// The program's fixed screens outside the scan: banner, count, notice, separator, footer, cursor
// shape and the closing block, each written at the cursor in its colours; and every place on the
// screen the run names, in one table.

#include <cstdint>

#include "scan/scan.h"

namespace twin {

/// Every place on the screen the run names. The banner, the count, the notice and the
/// separator follow one another from the top-left; the closing block follows the cursor.
struct ScreenPlaces {
  ScreenPlace footer;      ///< the footer's first row, from its first column
  ScreenPlace tagline;     ///< the footer's second row, where its tagline starts
  ScreenPlace scanStart;   ///< where the cursor stands when the scan begins
  ScanPlaces scan;         ///< the progress spinner's cell and the scan area's rows
};

inline constexpr ScreenPlaces Places = {
    .footer = {1, 22},
    .tagline = {43, 23},
    .scanStart = {2, 1},
    .scan = {.spinner = {78, 1}, .areaTop = 10, .areaBottom = 20},
};

void ShowBanner();                       ///< rows 1 to 5
void ShowUserCount(std::int64_t count);  ///< row 6
void ShowLargeBaseNotice();              ///< row 7, only for 300 records or more
void ShowSeparator();
void ShowFooter();                       ///< at Places.footer and Places.tagline
void HideCursor();                       ///< shape bytes 0x26, 0x07
void ShowCursor();                       ///< shape bytes 0x05, 0x06
void ShowClosingBlock();                 ///< eleven lines

}  // namespace twin
