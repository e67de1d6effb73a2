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

// The inner key's cell comes after "! - ", the outer name and " (": the inner text's room fits.
static_assert(ReportLayout[Bang].text.size() + ReportLayout[Dash].text.size() + MatchFieldSize +
                  ReportLayout[OpenInnerKey].text.size() + MatchInnerRoom <=
              CellLine::Room);
// The line's end " (<outer key>)" (FitKey keeps at most 8 bytes) fits the room of its move.
static_assert(ReportLayout[OpenOuterKey].text.size() + 8 + ReportLayout[CloseOuterKey].text.size() <=
              ReportEndRoom);

// Puts `item` at `at` of the cells `ch` and `attr`: its text, or `field` for a field; returns
// its end.
[[gnu::always_inline]] inline int PutItem(unsigned char* ch, unsigned char* attr, int at,
                                          ReportItem item, std::string_view field) {
  const ReportPiece& piece = ReportLayout[item];
  const std::string_view text = piece.text.empty() ? field : piece.text;
  std::memcpy(ch + at, text.data(), text.size());
  std::memset(attr + at, piece.color, text.size());
  return at + static_cast<int>(text.size());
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
  for (int k = 0; k < ReportItems; ++k) row.colors[k] = ReportLayout[k].color;
  row.items = ReportItems;
  int at = 0;
  const std::string_view name = outer.name.View(), key = outer.key.View();
  auto put = [&row, &at, name](ReportItem item) {
    at = PutItem(row.ch, row.attr, at, item, name);
    row.ends[item] = static_cast<std::uint8_t>(at);
  };
  put(Bang);
  put(Dash);
  put(OuterName);
  put(OpenInnerKey);
  line.innerAt = at;

  std::memset(line.endCh, 0, sizeof line.endCh);
  std::memset(line.endAttr, 0, sizeof line.endAttr);
  int end = PutItem(line.endCh, line.endAttr, 0, OpenOuterKey, key);
  end = PutItem(line.endCh, line.endAttr, end, OuterKey, key);
  line.endSize = PutItem(line.endCh, line.endAttr, end, CloseOuterKey, key);
  line.outerClean = outer.clean;
  PrepareMatchLine(line.log, outer.name.View(), outer.key.View());
}

}  // namespace twin
