#include "scan/report.h"

#include <algorithm>

#include "console/console.h"
#include "console/screen.h"

namespace twin {
namespace {

FieldString Copy(std::string_view text, std::size_t size, std::size_t padTo) {
  FieldString out;
  std::copy_n(text.data(), size, out.bytes);
  std::fill(out.bytes + size, out.bytes + std::max(size, padTo), ' ');
  out.size = static_cast<std::uint8_t>(std::max(size, padTo));
  return out;
}

}  // namespace

FieldString PadName(std::string_view name) {
  // 0 to 22 characters become 24 wide; a name of exactly 23 gets no blank.
  return Copy(name, std::min(name.size(), NameSize), name.size() < 23 ? 24 : 0);
}

FieldString FitKey(std::string_view key) {
  if (key.size() > 8) return Copy(key, 7, 0);
  return Copy(key, key.size(), 8);
}

PrintedFields Printed(std::string_view name, std::string_view key) {
  PrintedFields printed{PadName(name), FitKey(key), false};
  printed.clean = !HasControlBytes(printed.name.View()) && !HasControlBytes(printed.key.View());
  return printed;
}

void ReportMatch(RunLog& log, const PrintedFields& outer, const PrintedFields& inner) {
  const ClockReading clock = ReadClock();
  // A field without control bytes holds none of the bytes that act on the cursor either.
  const ColoredItem line[] = {
      {LightRed, "!", true},
      {LightGray, " - ", true},
      {White, outer.name.View(), outer.clean},
      {LightGray, " (", true},
      {Magenta, inner.key.View(), inner.clean},
      {LightGray, ")  ", true},
      {Cyan, "-> ", true},
      {Yellow, inner.name.View(), inner.clean},
      {LightGray, " (", true},
      {LightBlue, outer.key.View(), outer.clean},
      {LightGray, ")", true},
  };
  WriteItems(line);
  WriteLineEnd();

  if (outer.clean && inner.clean)
    WriteCleanMatchLine(log, clock, outer.name, inner.key, inner.name, outer.key);
  else
    WriteMatchLine(log, clock, outer.name, inner.key, inner.name, outer.key);
}

void ReportMatch(RunLog& log, std::string_view outerName, std::string_view outerKey,
                 std::string_view innerName, std::string_view innerKey) {
  ReportMatch(log, Printed(outerName, outerKey), Printed(innerName, innerKey));
}

}  // namespace twin
