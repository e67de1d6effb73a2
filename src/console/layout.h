#pragma once
// The fixed screen outside the scan: banner, count, notice, separator, footer, cursor shape and
// the closing block, each written at the cursor in its colours.

#include <cstdint>

namespace twin {

void ShowBanner();                      ///< rows 1 to 5
void ShowUserCount(std::int64_t count);  ///< row 6
void ShowLargeBaseNotice();             ///< row 7, only for 300 records or more
void ShowSeparator();
void ShowFooter();                      ///< rows 22 and 23
void HideCursor();                      ///< shape bytes 0x26, 0x07
void ShowCursor();                      ///< shape bytes 0x05, 0x06
void ShowClosingBlock();                ///< eleven lines

}  // namespace twin
