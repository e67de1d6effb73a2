// Placeholder console until the screen model lands: writes straight to stdout.
#include "console/console.h"

#include <unistd.h>

#include <string>

namespace twin {
namespace {
int column = 1, row = 1;
}

void StartConsole() {}
void SetTextColor(int) {}
void SetWindow(int, int, int, int) {}
void MoveCursor(int c, int r) { column = c; row = r; }
int CursorColumn() { return column; }
int CursorRow() { return row; }
void ClearWindow() {}
void WriteText(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(1, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}
void WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteText(line);
}
void SetCursorShape(unsigned char, unsigned char) {}
void SyncConsole() {}
void DisarmBreak() {}
void StopConsole() {}

}  // namespace twin
