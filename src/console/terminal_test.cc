#include "console/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/glyphs.h"
#include "console/plain.h"
#include "harness/screen_check.h"
#include "harness/vterm_harness.h"

namespace twin {
namespace {

using testing::Emulator;
using testing::ExpectShows;
using testing::WithoutBackColorErase;

struct Rendered {
  Screen screen;
  TerminalView view;
  std::string Update() {
    std::string out;
    RenderUpdate(screen, view, out);
    screen.changes = ScreenChanges{};
    return out;
  }
  explicit Rendered(bool color = true, int columns = 80, int rows = 25,
                    Charset charset = Charset::Utf8) {
    StartView(view, screen, columns, rows, color, charset);
  }
};

// The offset of the first byte that is neither printable ASCII nor part of a whole CSI sequence
// (ESC [, parameter bytes, intermediate bytes, a final byte); npos when there is none.
std::size_t FirstNonAsciiByte(std::string_view out) {
  std::size_t k = 0;
  while (k < out.size()) {
    const unsigned char b = static_cast<unsigned char>(out[k]);
    if (b >= 0x20 && b <= 0x7E) {
      ++k;
      continue;
    }
    if (b != 0x1B || k + 1 == out.size() || out[k + 1] != '[') return k;
    std::size_t end = k + 2;
    while (end < out.size() && out[end] >= 0x30 && out[end] <= 0x3F) ++end;
    while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x2F) ++end;
    if (end == out.size() || out[end] < 0x40 || out[end] > 0x7E) return k;
    k = end + 1;
  }
  return std::string_view::npos;
}

TEST(TerminalTest, GlyphMap) {
  const struct {
    unsigned char byte;
    const char* glyph;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {' ', " "},       {'A', "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u0410"}, {0x9B, "\u042B"}, {0xB3, "\u2502"},
      {0xDB, "\u2588"}, {0xE0, "\u0440"}, {0xFC, "\u2116"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.glyph, Glyph(c.byte)) << int(c.byte);
}

TEST(TerminalTest, NoGlyphHoldsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view g = Glyph(static_cast<unsigned char>(b));
    ASSERT_FALSE(g.empty()) << b;
    for (char ch : g) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << b;
    // No C1 control either: U+0080-U+009F is C2 80 - C2 9F in UTF-8.
    EXPECT_FALSE(g.size() == 2 && static_cast<unsigned char>(g[0]) == 0xC2 &&
                 static_cast<unsigned char>(g[1]) < 0xA0)
        << b;
  }
}

TEST(TerminalTest, CharsetFromTheLocaleInForce) {
  const struct {
    const char *lcAll, *lcCtype, *lang;
    Charset want;
  } cases[] = {
      {nullptr, nullptr, nullptr, Charset::Ascii},
      {"", "", "", Charset::Ascii},
      {nullptr, nullptr, "C", Charset::Ascii},
      {nullptr, nullptr, "POSIX", Charset::Ascii},
      {nullptr, nullptr, "en_US", Charset::Ascii},
      {nullptr, nullptr, "en_US.ISO-8859-1", Charset::Ascii},
      {nullptr, nullptr, "ru_RU.CP866", Charset::Ascii},
      {nullptr, nullptr, "en_US.UTF-16", Charset::Ascii},
      {nullptr, nullptr, "en_US.utf8x", Charset::Ascii},
      {nullptr, nullptr, "UTF-8_US.ISO-8859-1", Charset::Ascii},  // only the codeset counts
      {nullptr, nullptr, "en_US.UTF-8", Charset::Utf8},
      {nullptr, nullptr, "C.UTF-8", Charset::Utf8},
      {nullptr, nullptr, "de_DE.utf8", Charset::Utf8},
      {nullptr, nullptr, "sr_RS.uTf-8@latin", Charset::Utf8},
      {nullptr, nullptr, "UTF-8", Charset::Utf8},  // a codeset alone, as some systems set it
      {"C", nullptr, "en_US.UTF-8", Charset::Ascii},
      {"C", "en_US.UTF-8", "en_US.UTF-8", Charset::Ascii},
      {"en_US.UTF-8", "C", "C", Charset::Utf8},
      {"", "C.UTF-8", "C", Charset::Utf8},
      {nullptr, "POSIX", "C.UTF-8", Charset::Ascii},
      {"", "", "C.UTF-8", Charset::Utf8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want == Charset::Utf8, TerminalCharset(c.lcAll, c.lcCtype, c.lang) == Charset::Utf8)
        << (c.lcAll ? c.lcAll : "(unset)") << " " << (c.lcCtype ? c.lcCtype : "(unset)") << " "
        << (c.lang ? c.lang : "(unset)");
}

TEST(TerminalTest, SevenBitStandIns) {
  for (int b = 0; b < 256; ++b) {
    const char ch = AsciiGlyph(static_cast<unsigned char>(b));
    EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << b;
    if (b >= 0x21 && b <= 0x7E) {
      EXPECT_EQ(b, ch);
    }
  }
  // Blanks stay blank; box drawing by its shape; shades and blocks as '#'; the rest '?'.
  const std::string blocks = std::string("###") +  // B0-B2 shades
                             "|" + "++++++" +       // B3 vertical, B4-B9 tees and corners
                             "|" + "+++++++++" +    // BA double vertical, BB-C3
                             "-" + "++++++++" +     // C4 horizontal, C5-CC
                             "-" + "+++++++++++++" +  // CD double horizontal, CE-DA
                             "#####";               // DB-DF blocks
  ASSERT_EQ(48u, blocks.size());
  for (int b = 0xB0; b <= 0xDF; ++b)
    EXPECT_EQ(blocks[static_cast<std::size_t>(b - 0xB0)], AsciiGlyph(static_cast<unsigned char>(b)))
        << std::hex << b;
  for (int b : {0x00, 0x20, 0xFF}) EXPECT_EQ(' ', AsciiGlyph(static_cast<unsigned char>(b))) << b;
  for (int b = 0x01; b < 0x20; ++b) EXPECT_EQ('?', AsciiGlyph(static_cast<unsigned char>(b))) << b;
  for (int b : {0x7F, 0x80, 0x8B, 0x9B, 0xAF, 0xE0, 0xF8, 0xFE})
    EXPECT_EQ('?', AsciiGlyph(static_cast<unsigned char>(b))) << b;
}

TEST(TerminalTest, SendsOnlyWhatChanged) {
  Rendered r;
  EXPECT_EQ("\x1b[H\x1b[?25h", r.Update());  // cursor state unknown at first
  EXPECT_EQ("", r.Update());                 // nothing changed: nothing sent
  SetCursorShape(r.screen, 0x26, 0x07);
  EXPECT_EQ("\x1b[?25l", r.Update());
  MoveCursor(r.screen, 10, 5);
  WriteText(r.screen, "A");
  // One move, one glyph, in light grey on black: the start-up attribute as the PC has it.
  EXPECT_EQ("\x1b[40;37m\x1b[5;10HA", r.Update());
  SetTextColor(r.screen, 12);
  MoveCursor(r.screen, 1, 1);
  WriteText(r.screen, "B");
  MoveCursor(r.screen, 3, 1);
  WriteText(r.screen, "C");
  EXPECT_EQ("\x1b[91m\x1b[HB C", r.Update());  // the blank between is cheaper than a move
  SetTextColor(r.screen, 3);
  MoveCursor(r.screen, 20, 1);
  WriteText(r.screen, "D");
  SetTextColor(r.screen, 9);
  WriteText(r.screen, " ");  // a blank needs no colour
  SetTextColor(r.screen, 3);
  WriteText(r.screen, "E");
  EXPECT_EQ("\x1b[36m\x1b[16CD E", r.Update());
}

// A cursor already shown is only moved; below the last row of a shorter terminal it stands on
// that row.
TEST(TerminalTest, AShownCursorIsMovedOnlyAndKeptOnAShorterTerminal) {
  Rendered r(true, 80, 24);
  EXPECT_EQ("\x1b[H\x1b[?25h", r.Update());
  const struct {
    int column, row;
    std::string_view sent;
  } moves[] = {{10, 5, "\x1b[5;10H"}, {10, 24, "\x1b[24;10H"}, {30, 25, "\x1b[20C"}, {1, 1, "\x1b[H"}};
  for (const auto& m : moves) {
    MoveCursor(r.screen, m.column, m.row);
    EXPECT_EQ(m.sent, r.Update()) << m.column << "," << m.row;
  }
}

TEST(TerminalTest, ScrollOfAFullWidthWindowUsesTheScrollRegion) {
  Rendered r;
  ClearWindow(r.screen);
  SetCursorShape(r.screen, 0x26, 0x07);
  SetWindow(r.screen, 1, 10, 80, 20);
  MoveCursor(r.screen, 1, 11);
  SetTextColor(r.screen, 7);
  WriteText(r.screen, "one");
  EXPECT_EQ("\x1b[?25l\x1b[40;37m\x1b[2J\x1b[20Hone", r.Update());  // cleared on black
  WriteText(r.screen, "\r\ntwo");
  EXPECT_EQ("\x1b[10;20r\x1b[20H\ntwo", r.Update());
  WriteText(r.screen, "\r\nthree");
  EXPECT_EQ("\x1b[20H\nthree", r.Update());  // the region is kept
  // A narrower window is repainted instead.
  SetWindow(r.screen, 2, 10, 80, 20);
  MoveCursor(r.screen, 1, 11);
  WriteText(r.screen, "\n");
  const std::string out = r.Update();
  EXPECT_EQ(std::string::npos, out.find('\n'));
  EXPECT_EQ(std::string::npos, out.find("\x1b[10;"));
}

// A terminal scrolls whole rows of its own only: the scroll of a window short of either edge,
// or reaching below a shorter terminal, is left to the cell diff, and the terminal then shows
// the model.
TEST(TerminalTest, AScrollTheTerminalCannotDoIsRepainted) {
  const struct {
    int left, right, bottom, rows;
  } windows[] = {{2, 80, 20, 25}, {1, 79, 20, 25}, {1, 80, 25, 24}};
  for (const auto& w : windows) {
    Rendered r(true, 80, w.rows);
    Emulator term(80, w.rows);
    ClearWindow(r.screen);
    SetCursorShape(r.screen, 0x26, 0x07);
    for (int row = 1; row <= 25; ++row) {
      MoveCursor(r.screen, 1, row);
      WriteText(r.screen, "row " + std::to_string(row));
      MoveCursor(r.screen, 80, row);
      WriteText(r.screen, "|");
    }
    term.Feed(r.Update());
    SetWindow(r.screen, w.left, 10, w.right, w.bottom);
    MoveCursor(r.screen, 1, w.bottom - 10 + 1);
    WriteText(r.screen, "\n");
    const std::string out = r.Update();
    const std::string label = std::to_string(w.left) + ".." + std::to_string(w.right) + " to row " +
                              std::to_string(w.bottom) + " of " + std::to_string(w.rows);
    EXPECT_FALSE(out.empty()) << label << ": the window's rows moved";
    EXPECT_EQ(std::string::npos, out.find('\n')) << label;
    EXPECT_EQ(std::string::npos, out.find("\x1b[10;" + std::to_string(w.bottom) + "r")) << label;
    term.Feed(out);
    ExpectShows(r.screen, term.Snapshot(), true, label);
  }
}

// The model records every scroll; the renderer replays only full-width ones, and the scrolls of
// one region on either side of a narrower window's go out together.
TEST(TerminalTest, ScrollsAroundANarrowWindowGoOutAsOneRun) {
  Rendered r;
  Emulator term(80, 25);
  ClearWindow(r.screen);
  SetCursorShape(r.screen, 0x26, 0x07);
  MoveCursor(r.screen, 50, 3);
  WriteText(r.screen, "x");
  SetWindow(r.screen, 1, 10, 80, 20);
  MoveCursor(r.screen, 1, 11);
  WriteText(r.screen, "one");
  term.Feed(r.Update());
  WriteText(r.screen, "\r\n");
  SetWindow(r.screen, 40, 1, 80, 5);
  MoveCursor(r.screen, 1, 5);
  WriteText(r.screen, "\n");
  SetWindow(r.screen, 1, 10, 80, 20);
  MoveCursor(r.screen, 1, 11);
  WriteText(r.screen, "\n");
  const std::string out = r.Update();
  EXPECT_TRUE(out.starts_with("\x1b[10;20r\x1b[20H\n\n")) << ::testing::PrintToString(out);
  EXPECT_EQ(std::string::npos, out.find("\x1b[1;5r"));
  term.Feed(out);
  ExpectShows(r.screen, term.Snapshot(), true, "after the scrolls");
}

TEST(TerminalTest, DataBytesNeverReachTheTerminalRaw) {
  Rendered r;
  WriteText(r.screen, "\x1b[2J\x1b]0;owned\a\x9b" "31m");
  EXPECT_EQ("\x1b[40;37m\x1b[H\u2190[2J\u2190]0;owned\u042B" "31m\a\x1b[?25h", r.Update());
}

TEST(TerminalTest, SevenBitDataBytesNeverReachTheTerminalRaw) {
  Rendered r(true, 80, 25, Charset::Ascii);
  WriteText(r.screen, "\x1b[2J\x1b]0;owned\a\x9b" "31m\xCD\xB3\xFF.");
  EXPECT_EQ("\x1b[40;37m\x1b[H?[2J?]0;owned?31m-| .\a\x1b[?25h", r.Update());
}

TEST(TerminalTest, OneByteStandInsAreResentInPlaceOfACursorMove) {
  for (const Charset charset : {Charset::Utf8, Charset::Ascii}) {
    Rendered r(true, 80, 25, charset);
    WriteText(r.screen, "a\x8B" "b");
    r.Update();
    MoveCursor(r.screen, 1, 1);
    WriteText(r.screen, "c");
    MoveCursor(r.screen, 3, 1);
    WriteText(r.screen, "d");
    // The 0x8B between is two bytes in UTF-8 and one as a stand-in.
    EXPECT_EQ(charset == Charset::Utf8 ? "\x1b[Hc\x1b[Cd" : "\x1b[Hc?d", r.Update());
  }
}

// Every byte in every colour, frame after frame of partly changed cells, in both charsets: the
// 7-bit terminal is sent nothing but printable ASCII and CSI sequences and shows each byte's
// stand-in; the UTF-8 one shows its glyph.
TEST(TerminalTest, EveryByteInBothCharsets) {
  for (const Charset charset : {Charset::Utf8, Charset::Ascii}) {
    const std::string label = charset == Charset::Utf8 ? "utf-8" : "7-bit";
    Rendered r(true, 80, 25, charset);
    Emulator term(80, 25);
    term.Feed(TerminalSetup());
    ClearWindow(r.screen);
    std::mt19937 random(866);
    for (int frame = 0; frame < 6; ++frame) {
      for (int i = 0; i < ScreenRows * ScreenColumns; ++i) {
        if (frame > 0 && random() % 3 == 0) continue;  // kept from the last frame
        const auto ch = static_cast<unsigned char>((i * 7 + frame * 37) % 256);
        Row(r.screen, i / 80 + 1).ch[i % 80] = ch;
        Row(r.screen, i / 80 + 1).attr[i % 80] = static_cast<unsigned char>(random() % 16);
      }
      r.screen.changes.any = true;
      r.screen.changes.rows = 0x1FFFFFF;
      const std::string out = r.Update();
      if (charset == Charset::Ascii) {
        ASSERT_EQ(std::string_view::npos, FirstNonAsciiByte(out)) << label << " frame " << frame;
      }
      term.Feed(out);
      const testing::TermSnapshot t = term.Snapshot();
      for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
          const unsigned char ch = Row(r.screen, row).ch[column - 1];
          const std::string want = charset == Charset::Utf8 ? std::string(Glyph(ch))
                                                            : std::string(1, AsciiGlyph(ch));
          ASSERT_EQ(want, t.At(column, row).glyph)
              << label << " frame " << frame << " at " << column << "," << row;
        }
    }
  }
}

TEST(TerminalTest, NoColorSendsNoColour) {
  Rendered r(false);
  SetTextColor(r.screen, 12);
  WriteText(r.screen, "red");
  SetTextColor(r.screen, 7);
  WriteText(r.screen, "grey");
  EXPECT_EQ("\x1b[Hredgrey\x1b[?25h", r.Update());
}

// The colour screen stands on black whatever the terminal's own colours: the first clear, runs
// of blanks, rows scrolled in, a redraw after a resize and one after the terminal was taken
// again (its attributes reset). After the restore the shell writes in its own colours.
TEST(TerminalTest, ColourScreenStandsOnBlack) {
  Rendered r(true, 100, 30);
  Emulator term(100, 30);
  term.Feed(TerminalSetup());
  ClearWindow(r.screen);
  WriteText(r.screen, "start-up attribute");
  SetTextColor(r.screen, White);
  MoveCursor(r.screen, 1, 2);
  WriteText(r.screen, "title          gap");
  term.Feed(r.Update());
  ExpectShows(r.screen, term.Snapshot(), true, "first frame");
  SetWindow(r.screen, 1, 10, 80, 20);
  MoveCursor(r.screen, 1, 11);
  for (int i = 0; i < 14; ++i) WriteText(r.screen, "report\r\n");
  term.Feed(r.Update());
  ExpectShows(r.screen, term.Snapshot(), true, "scrolled");
  r.view.redraw = true;
  term.Feed(r.Update());
  ExpectShows(r.screen, term.Snapshot(), true, "redrawn");
  term.Feed(TerminalSetup());
  r.view.sgr = 0;
  r.view.redraw = true;
  term.Feed(r.Update());
  ExpectShows(r.screen, term.Snapshot(), true, "taken again");

  std::string out;
  RenderRestore(r.screen, r.view, out);
  term.Feed(out + "$ ls\r\n");
  const testing::TermSnapshot t = term.Snapshot();
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(-1, t.At(c, 20).fg) << c;
    EXPECT_EQ(-1, t.At(c, 20).bg) << c;
  }
  EXPECT_EQ(0, t.At(5, 20).bg);  // the rest of the screen stays as drawn
}

// The shell goes on at column 1 below the lowest row of text, wherever the model's cursor is;
// text on the terminal's last row is followed by a line end that scrolls it up by one.
TEST(TerminalTest, RestoreLeavesTheTerminalAsFoundWithTheCursorBelowTheText) {
  const struct {
    int textRow;  // 0: no text
    int rows;
    const char* move;
  } cases[] = {{23, 25, "\x1b[24H"}, {23, 24, "\x1b[24H"}, {24, 24, "\x1b[24H\r\n"},
               {2, 25, "\x1b[3H"}, {0, 24, "\x1b[H"}};
  for (const auto& c : cases) {
    Rendered r(true, 80, c.rows);
    if (c.textRow > 0) {
      MoveCursor(r.screen, 70, c.textRow);
      WriteText(r.screen, "x");
    }
    MoveCursor(r.screen, 5, 1);
    std::string out;
    RenderRestore(r.screen, r.view, out);
    EXPECT_EQ(std::string("\x1b[m\x1b[r\x1b[?7h\x1b[?25h") + c.move, out)
        << "text on row " << c.textRow << " of " << c.rows;
  }
}

TEST(TerminalTest, RestoreBelowASmallTerminalWritesTheRowsItCannotShow) {
  Rendered r(true, 80, 12);
  MoveCursor(r.screen, 1, 14);
  WriteText(r.screen, "TWIN Error\r\n");
  std::string out;
  RenderRestore(r.screen, r.view, out);
  EXPECT_EQ("\x1b[m\x1b[r\x1b[?7h\x1b[?25h\x1b[12H\r\n\r\nTWIN Error\r\n", out);
}

TEST(TerminalTest, PlainFinalScreen) {
  Screen s;
  SetTextColor(s, 14);
  WriteText(s, "Hello   \r\n\r\n  x\xFF\xFF\r\n\xB3\x01 \xFF z");
  std::string out;
  RenderPlain(s, out);
  EXPECT_EQ("Hello\n\n  x\n\u2502\u263A \u00A0 z\n", out);
  std::string none;
  RenderPlain(Screen(), none);
  EXPECT_EQ("", none);
}

TEST(TerminalTest, EveryByteInEveryColourShowsItsGlyph) {
  Rendered r;
  Emulator term(80, 25);
  ClearWindow(r.screen);
  // Six colours a frame, each holding all 256 bytes in four rows; three frames.
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 6 * 320; ++i) {
      const int color = frame * 6 + i / 320;
      const int at = i % 320;
      const int b = at < 256 ? at : ' ';
      const int row = (i / 320) * 4 + at / 80;
      Row(r.screen, row + 1).ch[at % 80] = static_cast<unsigned char>(b);
      Row(r.screen, row + 1).attr[at % 80] = static_cast<unsigned char>(color & 0x0F);
    }
    r.screen.changes.any = true;
    r.screen.changes.rows = 0xFFFFFF;
    term.Feed(r.Update());
    ExpectShows(r.screen, term.Snapshot(), true, "frame " + std::to_string(frame));
  }
}

// Random console calls with updates in between, on terminals of several sizes: after every
// update the emulator must show exactly what the model holds.
TEST(TerminalTest, RandomCallsKeepTheTerminalEqualToTheModel) {
  const struct {
    int columns, rows;
    bool color;
  } terminals[] = {{80, 25, true}, {80, 24, true}, {120, 40, true}, {80, 25, false}};
  for (const auto& size : terminals) {
    std::mt19937 random(1234);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    Rendered r(size.color, size.columns, size.rows);
    Emulator term(size.columns, size.rows);
    term.Feed(TerminalSetup());
    ClearWindow(r.screen);
    for (int step = 0; step < 3000; ++step) {
      switch (pick(0, 11)) {
        case 0: SetTextColor(r.screen, pick(0, 15)); break;
        case 1: SetWindow(r.screen, 1, pick(1, 12), 80, pick(10, 25)); break;
        case 2: SetWindow(r.screen, pick(1, 40), pick(1, 25), pick(30, 80), pick(1, 25)); break;
        case 3: MoveCursor(r.screen, pick(1, 80), pick(1, 25)); break;
        case 4: if (pick(0, 5) == 0) ClearWindow(r.screen); break;
        case 5: SetCursorShape(r.screen, pick(0, 1) ? 0x26 : 0x06, 0x07); break;
        case 6: WriteText(r.screen, "\r\n"); break;
        default: {
          std::string bytes;
          const int n = pick(1, 30);
          for (int i = 0; i < n; ++i)
            bytes += pick(0, 3) ? static_cast<char>(pick(' ', '~')) : static_cast<char>(pick(0, 255));
          WriteText(r.screen, bytes);
        }
      }
      if (pick(0, 3) == 0) {
        term.Feed(r.Update());
        ExpectShows(r.screen, term.Snapshot(), size.color,
                    std::to_string(size.columns) + "x" + std::to_string(size.rows) + " step " +
                        std::to_string(step));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// A terminal that erases in its own background (GNU screen by default, emulated by turning each
// erase of libvterm to the default background): every cell still stands on black, as the
// renderer paints the blanks itself, through random calls and the scan area's scrolling lines.
TEST(TerminalTest, WithoutBackColorEraseEveryBlankIsPaintedBlack) {
  std::mt19937 random(99);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  Rendered r;
  r.view.eraseInPen = false;
  Emulator term(80, 25);
  bool black = false;
  term.Feed(TerminalSetup());
  ClearWindow(r.screen);
  for (int step = 0; step < 2000; ++step) {
    switch (pick(0, 9)) {
      case 0: SetTextColor(r.screen, pick(0, 15)); break;
      case 1: SetWindow(r.screen, 1, 10, 80, 20); break;
      case 2: SetWindow(r.screen, pick(1, 40), pick(1, 25), pick(30, 80), pick(1, 25)); break;
      case 3: MoveCursor(r.screen, pick(1, 80), pick(1, 25)); break;
      case 4: if (pick(0, 5) == 0) ClearWindow(r.screen); break;
      case 5: WriteText(r.screen, "! - Ann Example   (123-4567)  -> Bob Sample\r\n"); break;
      case 6: WriteText(r.screen, "\r\n"); break;
      default: {
        std::string bytes;
        for (int n = pick(1, 30); n > 0; --n)
          bytes += pick(0, 3) ? static_cast<char>(pick(' ', '~')) : static_cast<char>(pick(0, 255));
        WriteText(r.screen, bytes);
      }
    }
    if (pick(0, 3) == 0) {
      const std::string update = r.Update();
      for (std::size_t at = update.find("\x1b["); at != std::string::npos; at = update.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < update.size() && update[end] >= '0' && update[end] <= '9') ++end;
        ASSERT_FALSE(end < update.size() && update[end] == 'X') << "no ECH: it would not paint";
      }
      term.Feed(WithoutBackColorErase(update, black));
      ExpectShows(r.screen, term.Snapshot(), true, "step " + std::to_string(step));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(TerminalTest, ErasesInPenUnlessInsideScreenOrDescribedSo) {
  const struct {
    const char *term, *sty, *tmux;
    int described;
    bool erases;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, 1, true},  {"xterm-256color", nullptr, nullptr, -1, true},
      {"vt100", nullptr, nullptr, 0, false},          {"screen.xterm-256color", nullptr, nullptr, 1, false},
      {"xterm-256color", "1234.pts-0.host", nullptr, 1, false},
      {"screen", nullptr, "/tmp/tmux-0/default,1,0", 0, true},
      {"tmux-256color", nullptr, "/tmp/tmux-0/default,1,0", 0, true},
      {"xterm-256color", "", "", 1, true},   // empty variables are unset ones
      {"screen", "", "", 1, false},
      {nullptr, nullptr, nullptr, 1, true},  // no TERM: as described
      {nullptr, nullptr, nullptr, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.erases, ErasesInPen(c.term, c.sty, c.tmux, c.described))
        << (c.term ? c.term : "-") << " " << (c.sty ? c.sty : "-") << " " << (c.tmux ? c.tmux : "-") << " " << c.described;
}

}  // namespace
}  // namespace twin
