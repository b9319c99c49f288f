// The graphics mode, the pages and the text grid: where text goes, what it paints, how lines
// end and the screen scrolls.
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/number_text.h"
#include "screen_probe.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using probe::cell_colours;
using probe::cells;
using probe::illegal;

// A page where every pixel row has its own colour (1-15), so a shift by 14 rows shows.
void paint_rows(Screen& screen) {
  // Colours run from 1 to 15 and never reach 0, so a row emptied by scrolling cannot pass for a
  // painted one. Rows y and y + 14 always differ: row 0 has colour 1, row 14 has 15, row 15 has 1
  // again.
  for (int y = 0; y < kScreenHeight; ++y) screen.draw_line(0, y, kScreenWidth - 1, y, y % 15 + 1);
}

// The digits 0-9 over and over, so a cell's content tells its place in the text modulo ten:
// digits(85) ends in "01234", the part that runs over an 80-column row.
std::string digits(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + i % 10));
  return text;
}

// Every test on this fixture starts in the graphics mode with page 0 shown. That first set_screen
// has already reached the host, so its page 0 is in pages_shown before the test body runs.
class GraphicsScreen : public ::testing::Test {
 protected:
  void SetUp() override { screen.set_screen(); }
  // One colour everywhere: on a blank page the whole page is one area around any point.
  void paint(int colour) { screen.flood_fill(0, 0, colour, -1); }

  // Declared before the screen because members are built in declaration order and the screen's
  // constructor takes the host.
  testing::FakeHost host;
  Screen screen{host};
};

// --- entering the mode and switching pages ---

TEST(SetScreen, FirstCallEntersTheModeWithCursorHomeAndWhiteText) {
  testing::FakeHost host;
  Screen screen(host);
  // Cursor and colour may be set before the mode is entered, but they do not survive it. Values
  // other than the defaults are chosen here so that the reset to row 1, column 1 and colour 15
  // shows.
  screen.move_cursor(5, 7);
  screen.set_text_colour(3);
  EXPECT_FALSE(screen.in_graphics_mode());
  screen.set_screen();
  EXPECT_TRUE(screen.in_graphics_mode());
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.text_colour(), 15);
  EXPECT_EQ(screen.displayed_page(), 0);
  for (int page = 0; page < 2; ++page) {
    for (const auto pixel : screen.page(page)) ASSERT_EQ(pixel, 0);
  }
  // Entering the mode tells the host exactly once which page is shown.
  EXPECT_EQ(host.pages_shown, std::vector<int>{0});
}

TEST_F(GraphicsScreen, LaterCallsOnlyChooseTheDisplayedPage) {
  screen.draw_circle(100, 100, 20, 9);
  screen.move_cursor(4, 6);
  screen.set_text_colour(2);
  // A copy, not a reference, so the comparison below would catch any pixel that a page switch
  // altered.
  const Page before = screen.page(0);

  screen.set_screen(1);
  EXPECT_EQ(screen.displayed_page(), 1);
  screen.set_screen();  // no page: nothing changes
  EXPECT_EQ(screen.displayed_page(), 1);
  screen.set_screen(0);
  EXPECT_EQ(screen.displayed_page(), 0);

  EXPECT_EQ(screen.page(0), before);
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 6);
  EXPECT_EQ(screen.text_colour(), 2);
  // The first 0 comes from SetUp, then 1 and 0 from the two calls that name a page. The call
  // without a page adds no entry.
  EXPECT_EQ(host.pages_shown, (std::vector<int>{0, 1, 0}));
}

// The limits hold both for the call that would enter the mode and for later ones, and a refused
// call leaves the displayed page as it was.
TEST(SetScreen, OnlyPagesZeroAndOneExist) {
  testing::FakeHost host;
  Screen screen(host);
  EXPECT_TRUE(illegal([&] { screen.set_screen(2); }));
  EXPECT_TRUE(illegal([&] { screen.set_screen(-1); }));
  screen.set_screen(0);
  EXPECT_TRUE(illegal([&] { screen.set_screen(2); }));
  EXPECT_EQ(screen.displayed_page(), 0);
}

TEST_F(GraphicsScreen, OnlyChangesToTheDisplayedPageAreReported) {
  // Counts are compared with a fresh baseline each time, since SetUp and the page switches may
  // report changes of their own.
  int reported = host.display_changes;
  screen.draw_line(0, 0, 10, 10, 4);
  EXPECT_GT(host.display_changes, reported);

  reported = host.display_changes;
  screen.set_screen(1);  // the picture shown is now another one
  EXPECT_GT(host.display_changes, reported);
  reported = host.display_changes;

  // Page 0 is drawn on while page 1 is shown: nothing the player sees changes.
  screen.draw_line(0, 0, 10, 10, 5);
  screen.draw_box(1, 1, 9, 9, 5);
  screen.draw_circle(50, 50, 5, 3);
  screen.flood_fill(50, 50, 2, 3);
  screen.print_text("hidden");
  screen.move_cursor(24, 1);
  screen.end_line();  // scrolls
  // The corners 0 and 2 are both included, so the captured block is 3 by 3 pixels and the buffer
  // is sized for that.
  std::vector<std::uint16_t> block(image_block_words(3, 3));
  screen.capture_image(0, 0, 2, 2, block);
  screen.put_image(0, 0, block);
  screen.set_cursor_mark({true, 3, 3, false, 15});
  screen.clear_screen();
  // Choosing the page that is already shown reports nothing either, which is why this call stands
  // before the check.
  screen.set_screen(1);
  EXPECT_EQ(host.display_changes, reported);

  screen.set_screen(0);
  EXPECT_GT(host.display_changes, reported);
}

TEST_F(GraphicsScreen, ClearScreenBlanksTheDrawingPageAndHomesTheCursor) {
  screen.draw_box(5, 5, 600, 300, 12);
  screen.set_text_colour(4);
  screen.move_cursor(10, 10);
  screen.clear_screen();
  for (const auto pixel : screen.page(0)) ASSERT_EQ(pixel, 0);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  // Clearing resets the cursor but not the text colour, unlike the first set_screen, which resets
  // both.
  EXPECT_EQ(screen.text_colour(), 4);
}

TEST(ClearScreen, IsAllowedBeforeTheGraphicsMode) {
  testing::FakeHost host;
  Screen screen(host);
  EXPECT_NO_THROW(screen.clear_screen());
  EXPECT_FALSE(screen.in_graphics_mode());
}

TEST(Screen, OutputAndDrawingBeforeTheGraphicsModeAreIllegal) {
  testing::FakeHost host;
  Screen screen(host);
  // Room for one pixel, matching the 0, 0, 0, 0 capture below. The coordinates in these calls are
  // small and on the screen, so the missing mode is what they are meant to fail on. Even
  // print_line with an empty text is refused.
  std::vector<std::uint16_t> block(image_block_words(1, 1));
  EXPECT_TRUE(illegal([&] { screen.print_text("a"); }));
  EXPECT_TRUE(illegal([&] { screen.print_line(""); }));
  EXPECT_TRUE(illegal([&] { screen.print_number(1); }));
  EXPECT_TRUE(illegal([&] { screen.print_number_line(1); }));
  EXPECT_TRUE(illegal([&] { screen.draw_line(0, 0, 1, 1, 1); }));
  EXPECT_TRUE(illegal([&] { screen.draw_box(0, 0, 1, 1, 1); }));
  EXPECT_TRUE(illegal([&] { screen.draw_circle(5, 5, 2, 1); }));
  EXPECT_TRUE(illegal([&] { screen.flood_fill(5, 5, 1, 1); }));
  EXPECT_TRUE(illegal([&] { screen.capture_image(0, 0, 0, 0, block); }));
  EXPECT_TRUE(illegal([&] { screen.put_image(0, 0, block); }));
  EXPECT_TRUE(illegal([&] { screen.read_pixel(0, 0); }));
}

// --- text state ---

TEST(TextState, CursorLimits) {
  struct Case {
    int row, column;
    bool legal;
  };
  const Case cases[] = {{1, 1, true},   {24, 80, true}, {25, 1, true},  {25, 80, true},
                        {12, 50, true}, {0, 1, false},  {26, 1, false}, {1, 0, false},
                        {1, 81, false}, {-1, 5, false}, {25, 81, false}};
  testing::FakeHost host;
  Screen screen(host);
  screen.set_screen();
  for (const Case& c : cases) {
    // No case uses row 2, column 2, so a legal move that did nothing would be noticed.
    screen.move_cursor(2, 2);
    if (c.legal) {
      screen.move_cursor(c.row, c.column);
      EXPECT_EQ(screen.cursor_row(), c.row);
      EXPECT_EQ(screen.cursor_column(), c.column);
    } else {
      EXPECT_TRUE(illegal([&] { screen.move_cursor(c.row, c.column); }))
          << "row " << c.row << ", column " << c.column;
    }
  }
}

TEST(TextState, TextColourLimits) {
  testing::FakeHost host;
  Screen screen(host);
  screen.set_screen();
  for (const int colour : {0, 7, 15}) {
    screen.set_text_colour(colour);
    EXPECT_EQ(screen.text_colour(), colour);
  }
  for (const int colour : {-1, 16, 255}) {
    EXPECT_TRUE(illegal([&] { screen.set_text_colour(colour); })) << colour;
  }
  // 15 was the last legal colour set above, and the three refused values have not replaced it.
  EXPECT_EQ(screen.text_colour(), 15);
}

// --- writing characters ---

TEST_F(GraphicsScreen, BlankRunClearsWholeCellsOverADrawingAndEndsTheLine) {
  paint(6);
  screen.move_cursor(3, 15);
  screen.print_line(std::string(18, ' '));
  // Columns 15-32 of row 3: x 112-255, y 28-41.
  for (int y = 0; y < kScreenHeight; ++y) {
    // The whole page is compared, so the blank run must neither spill into neighbouring cells nor
    // clear the rest of row 3 when the line ends.
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool in_run = x >= 112 && x <= 255 && y >= 28 && y <= 41;
      ASSERT_EQ(screen.pixel(x, y), in_run ? 0 : 6) << x << ", " << y;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(GraphicsScreen, CharactersPaintGlyphsInTheTextColourOnColourZero) {
  paint(6);
  screen.set_text_colour(2);
  screen.move_cursor(5, 10);
  screen.print_text("A#z");
  EXPECT_EQ(cells(screen, 5, 10, 3), "A#z");
  // Exactly two colours per cell means the glyph's background is painted as well: had only the lit
  // pixels been drawn, the 6 underneath would still be in the set.
  for (int column = 10; column <= 12; ++column) {
    EXPECT_EQ(cell_colours(screen, 5, column), (std::set<int>{0, 2})) << column;
  }
  // The cells left, right, above and below the text keep the drawing untouched.
  EXPECT_EQ(cell_colours(screen, 5, 9), std::set<int>{6});
  EXPECT_EQ(cell_colours(screen, 5, 13), std::set<int>{6});
  EXPECT_EQ(cell_colours(screen, 4, 10), std::set<int>{6});
  EXPECT_EQ(cell_colours(screen, 6, 10), std::set<int>{6});
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 13);
}

TEST_F(GraphicsScreen, CodeZeroBlanksItsCellAndAdvances) {
  paint(6);
  // The explicit length 3 keeps the zero byte inside the string; built from the literal alone, it
  // would end after "a".
  screen.print_text(std::string("a\0b", 3));
  EXPECT_EQ(cells(screen, 1, 1, 3), "a b");
  EXPECT_EQ(cell_colours(screen, 1, 2), std::set<int>{0});
  EXPECT_EQ(screen.cursor_column(), 4);
}

TEST_F(GraphicsScreen, TextThatDoesNotFitTheRowStartsOnANewLine) {
  // A text moves to the next row as a whole when it is longer than 81 - column, unless it already
  // starts at column 1. At column 80 one cell is left: one character stays, two go to row 3 and
  // leave the cursor at column 3. An end column of 81 means the row is full but its line has not
  // ended yet; move_cursor itself refuses that column.
  struct Case {
    int column;
    int length;
    int first_row, first_column;  // where the first character goes
    int end_row, end_column;      // the cursor afterwards
  };
  const Case cases[] = {
      {75, 8, 3, 1, 3, 9},    // 8 > 81 - 75
      {73, 8, 2, 73, 2, 81},  // exactly the rest of the row
      {80, 1, 2, 80, 2, 81}, {80, 2, 3, 1, 3, 3},
      {1, 85, 2, 1, 3, 6},  // at column 1 a long text simply runs on
  };
  for (const Case& c : cases) {
    // Records and pixels of the case before are dropped, so that the first record and the "0" read
    // back belong to this print.
    host.texts.clear();
    screen.clear_screen();
    screen.move_cursor(2, c.column);
    screen.print_text(digits(c.length));
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.front().row, c.first_row) << "column " << c.column;
    EXPECT_EQ(host.texts.front().column, c.first_column) << "column " << c.column;
    EXPECT_EQ(cells(screen, c.first_row, c.first_column, 1), "0");
    EXPECT_EQ(screen.cursor_row(), c.end_row) << "column " << c.column;
    EXPECT_EQ(screen.cursor_column(), c.end_column) << "column " << c.column;
  }
}

TEST_F(GraphicsScreen, ALineIsEndedOnlyWhenACharacterFallsBeyondColumn80) {
  screen.move_cursor(24, 73);
  screen.print_text("abcdefgh");  // fills row 24 to column 80 and does not scroll yet
  EXPECT_EQ(host.scrolls, 0);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 81);

  screen.move_cursor(5, 73);
  screen.print_text("abcdefgh");
  // The full row left the cursor at column 81 with the line end still pending. The empty
  // print_line performs that one end, so the cursor lands on row 6, not row 7.
  screen.print_line("");  // one line end, not two
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);

  screen.move_cursor(7, 73);
  screen.print_text("abcdefgh");
  // Here the pending end is carried out by the next character, which goes to row 8, column 1 and
  // moves the cursor on to column 2.
  screen.print_text("i");
  EXPECT_EQ(cells(screen, 8, 1, 1), "i");
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST_F(GraphicsScreen, TextEventsCarryEachRunOfEachRow) {
  screen.set_text_colour(3);
  screen.move_cursor(7, 1);
  const std::string text = digits(85);
  screen.print_text(text);
  screen.print_number(10);
  // The 85 characters split into 80 on row 7 and 5 on row 8. The number follows at column 6 as a
  // record of its own, although it continues the same row in the same colour.
  const std::vector<testing::TextRecord> expected = {
      {7, 1, 3, text.substr(0, 80)}, {8, 1, 3, text.substr(80)}, {8, 6, 3, " 10 "}};
  EXPECT_EQ(host.texts, expected);
  EXPECT_EQ(cells(screen, 8, 1, 9), "01234 10 ");
}

// --- numbers on the grid ---

TEST_F(GraphicsScreen, NumberWrapCountsSignAndTrailingSpace) {
  // The text counts with its sign place and trailing space: "-3 " takes 3 cells, so it still fits
  // at column 78 (81 - 78 = 3) but moves to row 3 from column 79.
  struct Case {
    int column;
    float value;
    int row, start;  // where the text goes
    int end_column;  // cursor afterwards, right after the trailing space
  };
  const Case cases[] = {
      {1, 10.0f, 2, 1, 5},    {1, -3.0f, 2, 1, 4},  {1, 160.0f, 2, 1, 6},
      {77, 10.0f, 2, 77, 81}, {78, 10.0f, 3, 1, 5},  // " 10 " needs 4 cells
      {78, -3.0f, 2, 78, 81}, {79, -3.0f, 3, 1, 4},
  };
  for (const Case& c : cases) {
    host.texts.clear();
    screen.move_cursor(2, c.column);
    screen.print_number(c.value);
    // A number is written in one piece, never split over two rows. The assertion also guards the
    // indexing of the first record below.
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0].bytes, number_text(c.value));
    EXPECT_EQ(host.texts[0].row, c.row) << "column " << c.column << ", value " << c.value;
    EXPECT_EQ(host.texts[0].column, c.start) << "column " << c.column << ", value " << c.value;
    EXPECT_EQ(screen.cursor_row(), c.row);
    EXPECT_EQ(screen.cursor_column(), c.end_column);
  }
}

TEST_F(GraphicsScreen, NumberLineEndsTheLineAfterTheTrailingSpace) {
  screen.move_cursor(4, 10);
  screen.print_number_line(-3);
  EXPECT_EQ(cells(screen, 4, 10, 3), "-3 ");
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// --- ending lines and scrolling ---

TEST_F(GraphicsScreen, LineEndOnRow24ScrollsRows1To24) {
  paint_rows(screen);
  // This must be a copy, because the scroll changes the page that the reference taken afterwards
  // reads.
  const Page before = screen.page(0);
  screen.move_cursor(24, 5);
  screen.print_line("");
  const Page& after = screen.page(0);
  for (int y = 0; y < kScreenHeight; ++y) {
    // Each row was painted in a single colour, so sampling every 37th column is enough to see
    // which row ended up where.
    for (int x = 0; x < kScreenWidth; x += 37) {
      const std::size_t i = static_cast<std::size_t>(y * kScreenWidth + x);
      // With text rows 14 pixels high, rows 1-23 cover pixel rows 0-321, row 24 covers 322-335 and
      // row 25 starts at 336.
      int expected = before[i];  // row 25 stays
      if (y < 322)
        expected = before[i + 14 * kScreenWidth];  // rows 2-24 move up
      else if (y < 336)
        expected = 0;  // row 24 is emptied
      ASSERT_EQ(after[i], expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(host.scrolls, 1);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(GraphicsScreen, LineEndOnRow25ScrollsAndContinuesOnRow24) {
  paint_rows(screen);
  screen.move_cursor(25, 1);
  // Row 25 takes no part in scrolling: ending its line moves rows 1-24 up, and the cursor goes to
  // the emptied row 24 instead of staying below it.
  screen.print_line("ab");
  EXPECT_EQ(cells(screen, 25, 1, 2), "ab");  // row 25 keeps its text
  EXPECT_EQ(cell_colours(screen, 24, 1), std::set<int>{0});
  EXPECT_EQ(screen.pixel(0, 0), 14 % 15 + 1);  // pixel row 14 moved to the top
  EXPECT_EQ(host.scrolls, 1);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);

  screen.print_text("cd");
  EXPECT_EQ(cells(screen, 24, 1, 2), "cd");
}

TEST_F(GraphicsScreen, LongTextOnRow24ScrollsWhenItWraps) {
  // Starting at column 1 keeps the long text from moving to a new line first. The 81st character
  // forces the scroll, which carries the first 80 up to row 23, and the other five fill columns
  // 1-5 of row 24.
  screen.move_cursor(24, 1);
  const std::string text = digits(85);
  screen.print_text(text);
  EXPECT_EQ(host.scrolls, 1);
  EXPECT_EQ(cells(screen, 23, 1, 80), text.substr(0, 80));
  EXPECT_EQ(cells(screen, 24, 1, 5), text.substr(80));
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 6);
}

}  // namespace
}  // namespace nailfall
