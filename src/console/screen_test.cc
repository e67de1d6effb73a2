#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cell_line_writer.h"

namespace twin {
namespace {

/// A screen whose every cell shows '#' in colour 2, so that a change outside a window shows.
Screen Marked() {
  Screen s;
  for (int r = 1; r <= ScreenRows; ++r) {
    std::memset(Row(s, r).ch, '#', ScreenColumns);
    std::memset(Row(s, r).attr, 0x02, ScreenColumns);
  }
  s.changes = {};
  return s;
}

/// The cells of rows top..bottom, columns left..right as text; NUL shows as '@'.
std::vector<std::string> Picture(const Screen& s, int left, int top, int right, int bottom) {
  std::vector<std::string> lines;
  for (int r = top; r <= bottom; ++r) {
    std::string line;
    for (int c = left; c <= right; ++c) {
      const unsigned char ch = Row(s, r).ch[c - 1];
      line += ch == 0 ? '@' : static_cast<char>(ch);
    }
    lines.push_back(line);
  }
  return lines;
}

// Window columns 3-8, rows 2-4 (6 wide, 3 high), text written from the window's cursor (col, row).
struct WriteCase {
  const char* name;
  int column, row;
  std::string bytes;
  std::vector<std::string> picture;  // rows 1-5, columns 1-10 of the screen
  int endColumn, endRow;             // relative to the window
};

TEST(ScreenTest, WriteTextInAWindow) {
  const WriteCase cases[] = {
      {"plain", 1, 1, "abc",
       {"##########", "##abc   ##", "##      ##", "##      ##", "##########"}, 4, 1},
      {"wraps after the right edge", 1, 1, "abcdefgh",
       {"##########", "##abcdef##", "##gh    ##", "##      ##", "##########"}, 3, 2},
      {"a full row wraps at once", 1, 1, "abcdef",
       {"##########", "##abcdef##", "##      ##", "##      ##", "##########"}, 1, 2},
      {"carriage return", 1, 1, "abc\rX",
       {"##########", "##Xbc   ##", "##      ##", "##      ##", "##########"}, 2, 1},
      {"line feed keeps the column", 1, 1, "ab\ncd",
       {"##########", "##ab    ##", "##  cd  ##", "##      ##", "##########"}, 5, 2},
      {"line feed on the last row scrolls the window only", 1, 1, "1\r\n2\r\n3\r\n4",
       {"##########", "##2     ##", "##3     ##", "##4     ##", "##########"}, 2, 3},
      {"wrap on the last row scrolls", 1, 3, "abcdefg",
       {"##########", "##      ##", "##abcdef##", "##g     ##", "##########"}, 2, 3},
      {"backspace stops at the left edge", 1, 1, "\bX\b\bY",
       {"##########", "##Y     ##", "##      ##", "##      ##", "##########"}, 2, 1},
      {"backspace then overwrite", 1, 1, "abc\b\bZ",
       {"##########", "##aZc   ##", "##      ##", "##      ##", "##########"}, 3, 1},
      {"bell moves nothing", 1, 1, "a\ab",
       {"##########", "##ab    ##", "##      ##", "##      ##", "##########"}, 3, 1},
      {"NUL and other controls land in cells", 1, 1, std::string("a\0\x1b\x7f", 4),
       {"##########", "##a@\x1b\x7f  ##", "##      ##", "##      ##", "##########"}, 5, 1},
  };
  for (const WriteCase& c : cases) {
    Screen s = Marked();
    SetWindow(s, 3, 2, 8, 4);
    ClearWindow(s);
    MoveCursor(s, c.column, c.row);
    WriteText(s, c.bytes);
    EXPECT_EQ(c.picture, Picture(s, 1, 1, 10, 5)) << c.name;
    EXPECT_EQ(c.endColumn, CursorColumn(s)) << c.name;
    EXPECT_EQ(c.endRow, CursorRow(s)) << c.name;
  }
}

// A run of shown bytes with one acting byte at every place of it, from a cursor where it fits
// and from one where it wraps: the same cells, cursor, bell and changed rows as the same bytes
// written one statement each.
TEST(ScreenTest, AnActingByteAtAnyPlaceOfALongWriteActsThere) {
  const std::string shown = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int startColumn : {30, 60}) {
    for (char acting : {'\a', '\b', '\n', '\r'}) {
      for (std::size_t at = 0; at <= 20; ++at) {
        const std::string bytes = shown.substr(0, at) + acting + shown.substr(at, 12);
        Screen whole = Marked(), single = Marked();
        for (Screen* s : {&whole, &single}) {
          SetWindow(*s, 1, 2, 80, 4);
          MoveCursor(*s, startColumn, 3);
          SetTextColor(*s, 5);
        }
        WriteText(whole, bytes);
        for (char b : bytes) WriteText(single, std::string_view(&b, 1));
        const std::string what = "byte " + std::to_string(acting) + " at " + std::to_string(at) +
                                 " from column " + std::to_string(startColumn);
        EXPECT_EQ(Picture(single, 1, 1, 80, 5), Picture(whole, 1, 1, 80, 5)) << what;
        for (int r = 1; r <= ScreenRows; ++r)
          EXPECT_EQ(0, std::memcmp(&Row(single, r), &Row(whole, r), sizeof(RowCells)))
              << what << " row " << r;
        EXPECT_EQ(CursorColumn(single), CursorColumn(whole)) << what;
        EXPECT_EQ(CursorRow(single), CursorRow(whole)) << what;
        EXPECT_EQ(single.changes.bell, whole.changes.bell) << what;
        EXPECT_EQ(single.changes.rows, whole.changes.rows) << what;
      }
    }
  }
}

/// The same cells, cursor and changes on both screens.
void ExpectSameScreen(const Screen& expected, const Screen& got, const std::string& what) {
  for (int r = 1; r <= ScreenRows; ++r)
    EXPECT_EQ(0, std::memcmp(&Row(expected, r), &Row(got, r), sizeof(RowCells)))
        << what << " row " << r;
  EXPECT_EQ(CursorColumn(expected), CursorColumn(got)) << what;
  EXPECT_EQ(CursorRow(expected), CursorRow(got)) << what;
  const ScreenChanges &a = expected.changes, &b = got.changes;
  EXPECT_EQ(a.any, b.any) << what;
  EXPECT_EQ(a.rows, b.rows) << what;
  ASSERT_EQ(a.scrollCount, b.scrollCount) << what;
  for (int i = 0; i < a.scrollCount; ++i) {
    EXPECT_EQ(a.scrolls[i].count, b.scrolls[i].count) << what;
    EXPECT_EQ(a.scrolls[i].window.top, b.scrolls[i].window.top) << what;
    EXPECT_EQ(a.scrolls[i].window.left, b.scrolls[i].window.left) << what;
  }
}

// The cells and the cursor of two screens are the same.
void ExpectSameCells(const Screen& expected, const Screen& got, const std::string& what) {
  for (int r = 1; r <= ScreenRows; ++r) {
    ASSERT_EQ(0, std::memcmp(Row(expected, r).ch, Row(got, r).ch, ScreenColumns))
        << what << ", row " << r;
    ASSERT_EQ(0, std::memcmp(Row(expected, r).attr, Row(got, r).attr, ScreenColumns))
        << what << ", row " << r;
  }
  ASSERT_EQ(expected.attr, got.attr) << what;
  ASSERT_EQ(CursorColumn(expected), CursorColumn(got)) << what;
  ASSERT_EQ(CursorRow(expected), CursorRow(got)) << what;
}

// A line of three items with no acting byte from every column of a window, with every length up
// to more than a row, and a line end from every cell of it: at the end of each item's statement
// where something acts (at every end, at none, at the middle one only), the screen is the screen
// of the same items written as text so far, and at the end of the line it is that screen in
// every respect.
TEST(ScreenTest, CellLinesAndLineEndsAreWrittenAsText) {
  std::string shown;
  for (int b = 0; b < 100; ++b)
    shown += static_cast<char>(b == 7 || b == 8 || b == 10 || b == 13 ? 'x' : b);
  const unsigned char colors[] = {5, 9, 14};
  for (const Window& w : {Window{1, 2, 80, 4}, Window{3, 2, 8, 4}}) {
    for (int row = 1; row <= 3; ++row) {
      for (int column = 1; column <= w.right - w.left + 1; ++column) {
        const std::string where = " from column " + std::to_string(column) + ", row " +
                                  std::to_string(row) + " of a window from column " +
                                  std::to_string(w.left);
        auto start = [&] {
          Screen s = Marked();
          SetWindow(s, w.left, w.top, w.right, w.bottom);
          MoveCursor(s, column, row);
          SetTextColor(s, 3);
          s.changes = {};
          return s;
        };
        for (int size : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 24, 36, 79, 80, 81, 100}) {
          CellLine line = {};
          const int ends[] = {size / 5, size / 2, size};
          for (int k = 0, at = 0; k < 3; at = ends[k++]) {
            for (int c = at; c < ends[k]; ++c) {
              line.ch[c] = static_cast<unsigned char>(shown[static_cast<std::size_t>(c)]);
              line.attr[c] = colors[k];
            }
            line.colors[k] = colors[k];
            line.ends[k] = static_cast<std::uint8_t>(ends[k]);
          }
          line.items = 3;
          line.shownOnly = true;
          for (unsigned acting : {0b111u, 0b000u, 0b010u}) {  // bit k: something acts at end k
            const std::string what =
                std::to_string(size) + " bytes" + where + ", acting " + std::to_string(acting);
            Screen asText = start(), asCells = start();
            int looked = 0, written = 0;
            auto writeAsText = [&](int through) {
              for (; written <= through; ++written) {
                SetTextColor(asText, colors[written]);
                const auto from = static_cast<std::size_t>(written > 0 ? ends[written - 1] : 0);
                WriteText(asText, std::string_view(shown).substr(from, ends[written] - from));
              }
            };
            WriteCellLine(
                asCells, line, [&] { return ((acting >> looked++) & 1u) != 0; },
                [&] {
                  writeAsText(looked - 1);
                  ExpectSameCells(asText, asCells, what + ", item " + std::to_string(looked));
                });
            EXPECT_EQ(3, looked) << what;
            writeAsText(2);
            ExpectSameScreen(asText, asCells, what);
            EXPECT_EQ(asText.attr, asCells.attr) << what;
          }
        }
        Screen asText = start(), asLineEnd = start();
        WriteText(asText, "\r\n");
        WriteLineEnd(asLineEnd);
        ExpectSameScreen(asText, asLineEnd, "a line end" + where);
      }
    }
  }
}

// A line of `items` items of one cell each, "a", "b", ..., item k in colour k + 1.
CellLine LetterItems(int items) {
  CellLine line = {};
  for (int k = 0; k < items; ++k) {
    line.ch[k] = static_cast<unsigned char>('a' + k);
    line.attr[k] = line.colors[k] = static_cast<unsigned char>(1 + k);
    line.ends[k] = static_cast<std::uint8_t>(k + 1);
  }
  line.items = items;
  line.shownOnly = true;
  return line;
}

// Lines of one to the most items, one cell each: every statement end is looked at once, in order,
// and where the first that acts ends, the row holds exactly the items up to it.
TEST(ScreenTest, EveryStatementEndOfACellLineIsLookedAtInOrder) {
  for (int items = 1; items <= CellLine::MaxItems; ++items) {
    const CellLine line = LetterItems(items);
    for (int acting = -1; acting < items; ++acting) {  // -1: at none
      const std::string what =
          std::to_string(items) + " items, acting at " + std::to_string(acting);
      const std::string all = std::string("abcdefghijkl").substr(0, static_cast<std::size_t>(items));
      Screen s;
      int looked = 0, acted = 0;
      WriteCellLine(
          s, line, [&] { return looked++ == acting; },
          [&] {
            ++acted;
            EXPECT_EQ(acting + 1, looked) << what;
            EXPECT_EQ(all.substr(0, static_cast<std::size_t>(acting + 1)) +
                          std::string(static_cast<std::size_t>(80 - acting - 1), ' '),
                      Picture(s, 1, 1, 80, 1)[0])
                << what;
            EXPECT_EQ(acting + 2, CursorColumn(s)) << what;
            EXPECT_EQ(1 + acting, s.attr) << what;
          });
      EXPECT_EQ(items, looked) << what;
      EXPECT_EQ(acting >= 0 ? 1 : 0, acted) << what;
      EXPECT_EQ(all + std::string(static_cast<std::size_t>(80 - items), ' '),
                Picture(s, 1, 1, 80, 1)[0])
          << what;
      EXPECT_EQ(items + 1, CursorColumn(s)) << what;
      EXPECT_EQ(items, s.attr) << what;
      EXPECT_EQ(0x1u, s.changes.rows) << what;
    }
  }
}

volatile int lookedAtFlag = 0;

// Lines of one to the most items looked at through a flag: one set before the line acts at the
// first statement end, with the row holding the first item only, and once cleared there, nowhere
// else; one not set acts nowhere.
TEST(ScreenTest, ACellLineLookedAtThroughAFlagActsWhereTheFlagIsFirstSeen) {
  for (int items = 1; items <= CellLine::MaxItems; ++items) {
    const CellLine line = LetterItems(items);
    const std::string all = std::string("abcdefghijkl").substr(0, static_cast<std::size_t>(items));
    for (int set : {1, 0}) {
      const std::string what = std::to_string(items) + " items, flag " + std::to_string(set);
      Screen s;
      lookedAtFlag = set;
      int acted = 0;
      WriteCellLine(s, line, FlagLook<lookedAtFlag>{}, [&] {
        ++acted;
        EXPECT_EQ("a" + std::string(79, ' '), Picture(s, 1, 1, 80, 1)[0]) << what;
        EXPECT_EQ(2, CursorColumn(s)) << what;
        lookedAtFlag = 0;
      });
      EXPECT_EQ(set, acted) << what;
      EXPECT_EQ(all + std::string(static_cast<std::size_t>(80 - items), ' '),
                Picture(s, 1, 1, 80, 1)[0])
          << what;
      EXPECT_EQ(items + 1, CursorColumn(s)) << what;
    }
  }
}

TEST(ScreenTest, LastCellOfTheWholeScreenScrollsIt) {
  Screen s;
  WriteText(s, "top");
  MoveCursor(s, 80, 25);
  WriteText(s, "Z");
  EXPECT_EQ(' ', Row(s, 1).ch[0]);         // "top" left the screen
  EXPECT_EQ('Z', Row(s, 24).ch[79]);
  EXPECT_EQ(1, CursorColumn(s));
  EXPECT_EQ(25, CursorRow(s));
}

// Full-width windows scrolled more often than they are high, then overlapping windows and a
// narrower one scrolled over the same rows: only each window's rows move, in order.
TEST(ScreenTest, ScrollsOfWindowsOverTheSameRowsKeepEveryRowInPlace) {
  Screen s = Marked();
  SetWindow(s, 1, 3, 80, 5);
  for (char line = '1'; line <= '7'; ++line) WriteText(s, std::string(1, line) + "\r\n");
  EXPECT_EQ((std::vector<std::string>{"####", "####", "6   ", "7   ", "    ", "####"}),
            Picture(s, 1, 1, 4, 6));
  SetWindow(s, 1, 2, 80, 4);
  MoveCursor(s, 1, 3);
  WriteText(s, "ab\r\ncd\r\n");
  EXPECT_EQ((std::vector<std::string>{"####", "ab  ", "cd  ", "    ", "    ", "####"}),
            Picture(s, 1, 1, 4, 6));
  SetWindow(s, 2, 1, 80, 5);
  MoveCursor(s, 1, 5);
  WriteText(s, "\n\n");
  EXPECT_EQ((std::vector<std::string>{"#d  ", "a   ", "c   ", "    ", "    ", "####"}),
            Picture(s, 1, 1, 4, 6));
  SetWindow(s, 1, 1, 80, 25);
  ClearWindow(s);
  MoveCursor(s, 1, 25);
  WriteText(s, "end\n");
  EXPECT_EQ((std::vector<std::string>{"    ", "end "}), Picture(s, 1, 23, 4, 24));
}

// A scroll moves each cell's colour with its byte, in a window of the whole width and in a
// narrower one, and the row that comes in takes the current attribute.
TEST(ScreenTest, ScrollsMoveEachCellsColourWithItsByte) {
  for (int left : {1, 3}) {
    Screen s = Marked();
    SetWindow(s, left, 2, 80, 5);
    for (int line = 0; line < 6; ++line) {  // lines a-f, each to the column before the edge
      SetTextColor(s, 10 + line);
      WriteText(s, std::string(80 - left, static_cast<char>('a' + line)) + "\r\n");
    }
    // Rows 2-4 show lines d, e and f; row 5 came in last, blank.
    for (int row = 2; row <= 5; ++row) {
      const std::string label = "left " + std::to_string(left) + " row " + std::to_string(row);
      const RowCells& cells = Row(s, row);
      for (int column : {left, 79}) {
        EXPECT_EQ(row < 5 ? 'a' + row + 1 : ' ', cells.ch[column - 1]) << label;
        EXPECT_EQ(row < 5 ? 10 + row + 1 : 15, cells.attr[column - 1]) << label;
      }
    }
    if (left > 1) {
      EXPECT_EQ('#', Row(s, 3).ch[0]);  // outside the window nothing moved
      EXPECT_EQ(0x02, Row(s, 3).attr[0]);
    }
  }
}

TEST(ScreenTest, RefusedRequestsChangeNothing) {
  Screen s;
  SetWindow(s, 1, 10, 80, 20);
  MoveCursor(s, 5, 3);
  const Window refused[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                            {10, 1, 9, 25}, {1, 10, 80, 9}};
  for (const Window& w : refused) {
    SetWindow(s, w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(10, s.window.top) << w.left << "," << w.top << "," << w.right << "," << w.bottom;
    EXPECT_EQ(5, CursorColumn(s));
    EXPECT_EQ(3, CursorRow(s));
  }
  const int moves[][2] = {{0, 0}, {81, 1}, {1, 12}, {0, 5}, {5, 0}};
  for (const auto& m : moves) {
    MoveCursor(s, m[0], m[1]);
    EXPECT_EQ(5, CursorColumn(s)) << m[0] << "," << m[1];
    EXPECT_EQ(3, CursorRow(s)) << m[0] << "," << m[1];
  }
  MoveCursor(s, 80, 11);  // the window's bottom-right is accepted
  EXPECT_EQ(80, CursorColumn(s));
  EXPECT_EQ(11, CursorRow(s));
  EXPECT_EQ(20, s.row);
}

TEST(ScreenTest, AcceptedWindowMovesTheCursorToItsTopLeft) {
  Screen s;
  MoveCursor(s, 40, 12);
  SetWindow(s, 5, 6, 70, 9);
  EXPECT_EQ(1, CursorColumn(s));
  EXPECT_EQ(1, CursorRow(s));
  EXPECT_EQ(5, s.column);
  EXPECT_EQ(6, s.row);
}

TEST(ScreenTest, ColourSetsTheForegroundOnly) {
  Screen s;
  EXPECT_EQ(StartAttribute, s.attr);
  SetTextColor(s, 12);
  EXPECT_EQ(0x0C, s.attr);  // the start-up mark is gone with the new colour
  s.attr = 0x9F;            // a background and blink from elsewhere
  SetTextColor(s, 3);
  EXPECT_EQ(0x13, s.attr);
  ClearWindow(s);
  EXPECT_EQ(0x13, Row(s, 25).attr[79]);
  EXPECT_EQ(' ', Row(s, 25).ch[79]);
}

TEST(ScreenTest, ClearAndScrollFillInTheCurrentAttribute) {
  Screen s = Marked();
  SetTextColor(s, 5);
  SetWindow(s, 2, 2, 4, 3);
  ClearWindow(s);
  WriteText(s, "\n\n");
  EXPECT_EQ((std::vector<std::string>{"#####", "#   #", "#   #", "#####"}),
            Picture(s, 1, 1, 5, 4));
  EXPECT_EQ(0x05, Row(s, 3).attr[1]);
  EXPECT_EQ(0x02, Row(s, 4).attr[1]);
}

TEST(ScreenTest, CursorShapeKeepsBothBytes) {
  Screen s;
  EXPECT_TRUE(CursorVisible(s));
  SetCursorShape(s, 0x26, 0x07);
  EXPECT_FALSE(CursorVisible(s));
  EXPECT_EQ(0x26, s.cursorStart);
  EXPECT_EQ(0x07, s.cursorEnd);
  SetCursorShape(s, 0x05, 0x06);
  EXPECT_TRUE(CursorVisible(s));
}

TEST(ScreenTest, ChangesRecordEveryScrollWithItsWindowInOrder) {
  Screen s;
  SetWindow(s, 1, 10, 80, 20);
  MoveCursor(s, 1, 11);
  WriteText(s, "a\r\nb\r\n");
  SetWindow(s, 1, 1, 80, 25);  // set and left again with no scroll: the run goes on
  SetWindow(s, 1, 10, 80, 20);
  MoveCursor(s, 1, 11);
  WriteLineEnd(s);
  SetWindow(s, 1, 1, 80, 25);
  MoveCursor(s, 1, 25);
  WriteText(s, "\n");
  SetWindow(s, 2, 1, 79, 25);  // narrower: still a scroll of the model
  MoveCursor(s, 1, 25);
  WriteText(s, "\n\n");
  const ScreenChanges& ch = s.changes;
  const struct {
    int left, top, right, bottom, count;
  } expected[] = {{1, 10, 80, 20, 3}, {1, 1, 80, 25, 1}, {2, 1, 79, 25, 2}};
  ASSERT_EQ(3, ch.scrollCount);
  for (int i = 0; i < 3; ++i) {
    const ScrollRun& got = ch.scrolls[i];
    EXPECT_EQ(expected[i].left, got.window.left) << i;
    EXPECT_EQ(expected[i].top, got.window.top) << i;
    EXPECT_EQ(expected[i].right, got.window.right) << i;
    EXPECT_EQ(expected[i].bottom, got.window.bottom) << i;
    EXPECT_EQ(expected[i].count, got.count) << i;
  }
  EXPECT_FALSE(ch.scrollsLost);
  EXPECT_EQ(0x1FFFFFFu, ch.rows);

  SetWindow(s, 1, 1, 80, 25);
  ClearWindow(s);
  EXPECT_TRUE(s.changes.fullClear);
  EXPECT_EQ(0, s.changes.scrollCount);
}

}  // namespace
}  // namespace twin
