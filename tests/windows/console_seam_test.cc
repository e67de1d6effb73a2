// The Windows console layer's bytes, read from a pipe that it takes for an 80x25 console: the
// renderer's own, byte for byte, for the same statements (the renderer is the one every platform
// uses). Each statement is followed by a sync, so that the frames fall where the replay puts them
// whatever the pace: a frame that a late statement draws early leaves nothing to the sync.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/tty_windows.h"

namespace twin {
namespace {

TEST(WindowsConsole, BytesToAPipeAreTheRenderersOwn) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20));
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  std::string sent;
  std::thread reader([&] {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) sent.append(buffer, got);
  });
  ::_putenv("NO_COLOR=");

  ForceTerminalForTests(80, 25);
  StartConsole();
  static Screen model;
  TerminalView view;
  StartView(view, model, 80, 25, true, Charset::Utf8);
  std::string expected(TerminalSetup());
  auto step = [&](const std::function<void()>& statement, const std::function<void(Screen&)>& replay) {
    statement();
    SyncConsole();
    replay(model);
    RenderUpdate(model, view, expected);
    model.changes = ScreenChanges{};
  };
  step([] { ClearWindow(); }, [](Screen& s) { ClearWindow(s); });
  step([] { SetTextColor(14); }, [](Screen& s) { SetTextColor(s, 14); });
  step([] { MoveCursor(3, 2); }, [](Screen& s) { MoveCursor(s, 3, 2); });
  // Code page 866, the PC glyphs of control bytes, box drawing and shades.
  const std::string glyphs = "TWIN \x80\xAF\xE0\xEF \x01\x02\x0F\x7F \xB0\xB1\xB2\xDB \xC9\xCD\xBB";
  step([&] { WriteText(glyphs); }, [&](Screen& s) { WriteText(s, glyphs); });
  step([] { SetWindow(1, 10, 80, 20); }, [](Screen& s) { SetWindow(s, 1, 10, 80, 20); });
  for (int i = 0; i < 14; ++i) {  // past the window's foot: the scroll region scrolls it
    const std::string line = "line " + std::to_string(i) + " of the scan area";
    step([&] { SetTextColor(i % 16); }, [&](Screen& s) { SetTextColor(s, i % 16); });
    step([&] { WriteLine(line); }, [&](Screen& s) {
      WriteText(s, line);
      WriteLineEnd(s);
    });
  }
  step([] { SetCursorShape(0x20, 0x00); }, [](Screen& s) { SetCursorShape(s, 0x20, 0x00); });
  step([] { SetWindow(1, 1, 80, 25); }, [](Screen& s) { SetWindow(s, 1, 1, 80, 25); });
  step([] { MoveCursor(1, 22); }, [](Screen& s) { MoveCursor(s, 1, 22); });
  step([] { WriteText("the footer"); }, [](Screen& s) { WriteText(s, "the footer"); });
  EXPECT_EQ(FinalScreen::Shown, StopConsole());
  RenderRestore(model, view, expected);

  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(writeEnd);
  reader.join();
  ::CloseHandle(readEnd);
  EXPECT_EQ(expected, sent);
  // UTF-8 as it is: no code page conversion, no CR added before a line feed.
  EXPECT_NE(std::string::npos, sent.find("\xE2\x96\x91")) << "the light shade";
  EXPECT_EQ(std::string::npos, sent.find("\r\r\n"));
}

}  // namespace
}  // namespace twin
