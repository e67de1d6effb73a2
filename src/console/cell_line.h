#pragma once
// A line of coloured items that a caller prepares once and has written many times, as the scan
// does with its report lines (console.h WriteCellLine).

#include <cstdint>

namespace twin {

/// A line of coloured items held as cells from its first cell on, as a caller prepares it once and
/// writes it many times: its bytes, each cell's colour, each item's colour and where it ends.
/// Room is left behind the cells for the caller's fixed-size moves that fill them.
struct CellLine {
  static constexpr int MaxItems = 12;
  static constexpr int Room = 128;
  unsigned char ch[Room];
  unsigned char attr[Room];            ///< each cell's colour, 0-15
  unsigned char colors[MaxItems];      ///< each item's colour, 0-15
  std::uint8_t ends[MaxItems];         ///< item k is cells ends[k - 1] (0 for k = 0) to ends[k]
  int items;
  bool shownOnly;                      ///< no byte of it is CR, LF, BEL or BS
};

}  // namespace twin
