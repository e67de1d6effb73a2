#include "scan/report.h"

#include <algorithm>
#include <cstring>

namespace twin {
namespace {

PrintedField Copy(std::string_view text, std::size_t size, std::size_t padTo) {
  PrintedField out;
  std::copy_n(text.data(), size, out.bytes);
  std::fill(out.bytes + size, out.bytes + std::max(size, padTo), ' ');
  out.size = static_cast<std::uint8_t>(std::max(size, padTo));
  return out;
}

// The items of a report line and their colours: "!", " - ", the outer name, " (", the inner key,
// ")  ", "-> ", the inner name, " (", the outer key, ")".
constexpr int Items = 11;
constexpr unsigned char ItemColors[Items] = {LightRed, LightGray, White,     LightGray,
                                             Magenta,  LightGray, Cyan,      Yellow,
                                             LightGray, LightBlue, LightGray};
static_assert(Items <= CellLine::MaxItems);
// The inner key's cell comes after "! - ", the outer name and " (": the inner text's room fits.
static_assert(4 + MatchFieldSize + 2 + MatchInnerRoom <= CellLine::Room);

// Puts `size` bytes of one colour at `at` of the row.
void Put(CellLine& row, int at, std::string_view text, unsigned char color) {
  std::memcpy(row.ch + at, text.data(), text.size());
  std::memset(row.attr + at, color, text.size());
}

}  // namespace

PrintedField PadName(std::string_view name) {
  // 0 to 22 characters become 24 wide; a name of exactly 23 gets no blank.
  return Copy(name, std::min(name.size(), MatchFieldSize), name.size() < 23 ? 24 : 0);
}

PrintedField FitKey(std::string_view key) {
  if (key.size() > 8) return Copy(key, 7, 0);
  return Copy(key, key.size(), 8);
}

PrintedFields Printed(std::string_view name, std::string_view key) {
  PrintedFields printed{PadName(name), FitKey(key), false};
  printed.clean = !HasControlBytes(printed.name.View()) && !HasControlBytes(printed.key.View());
  return printed;
}

void PrepareReport(ReportLine& line, const PrintedFields& outer) {
  CellLine& row = line.row;
  std::memcpy(row.colors, ItemColors, Items);
  row.items = Items;
  const int name = static_cast<int>(outer.name.size);
  Put(row, 0, "!", LightRed);
  Put(row, 1, " - ", LightGray);
  Put(row, 4, outer.name.View(), White);
  Put(row, 4 + name, " (", LightGray);
  row.ends[0] = 1;
  row.ends[1] = 4;
  row.ends[2] = static_cast<std::uint8_t>(4 + name);
  row.ends[3] = static_cast<std::uint8_t>(6 + name);
  line.innerAt = 6 + name;

  const int key = static_cast<int>(outer.key.size);
  std::memset(line.endCh, 0, sizeof line.endCh);
  std::memset(line.endAttr, 0, sizeof line.endAttr);
  line.endCh[0] = ' ';
  line.endCh[1] = '(';
  std::memcpy(line.endCh + 2, outer.key.bytes, static_cast<std::size_t>(key));
  line.endCh[2 + key] = ')';
  std::memset(line.endAttr, LightGray, 2);
  std::memset(line.endAttr + 2, LightBlue, static_cast<std::size_t>(key));
  line.endAttr[2 + key] = LightGray;
  line.endSize = 3 + key;
  line.outerClean = outer.clean;
  PrepareMatchLine(line.log, outer.name.View(), outer.key.View());
}

void ReportMatch(RunLog& log, std::string_view outerName, std::string_view outerKey,
                 std::string_view innerName, std::string_view innerKey) {
  ReportLine line;
  PrepareReport(line, Printed(outerName, outerKey));
  ReportMatch(log, line, Printed(innerName, innerKey));
}

}  // namespace twin
