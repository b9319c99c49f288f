/*
 * Draws the cursor mark on a blank page and checks which pixel rows of its cell it fills, that no
 * other pixel changes, and that a hidden or off-grid mark leaves the page blank.
 */
#include "hosts/window/frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace nailfall {
namespace {

// The rows of the page's cell (row, column) that hold `colour` in all 8 pixels.
std::vector<int> rows_in(const Page& page, int row, int column, int colour) {
  std::vector<int> rows;
  for (int y = 0; y < kCellHeight; ++y) {
    bool all = true;
    for (int x = 0; x < kCellWidth; ++x) {
      // Cells count from 1 and pixels from 0: with cells 14 high and 8 wide, cell (5, 17) starts
      // at pixel row 56, column 128.
      all &= page[((row - 1) * kCellHeight + y) * kScreenWidth + (column - 1) * kCellWidth + x] ==
             colour;
    }
    if (all) rows.push_back(y);
  }
  return rows;
}

TEST(CursorMark, IsALineUnderTheCellOrTallerInInsertMode) {
  struct Case {
    CursorMark mark;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {{true, 5, 17, false, 14}, {11, 12}},
      {{true, 5, 17, true, 14}, {6, 7, 8, 9, 10, 11, 12}},
      {{true, 1, 1, false, 15}, {11, 12}},
      {{true, 25, 80, true, 9}, {6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    auto page = std::make_unique<Page>();
    draw_cursor_mark(*page, c.mark);
    EXPECT_EQ(rows_in(*page, c.mark.row, c.mark.column, c.mark.colour), c.rows)
        << c.mark.row << ", " << c.mark.column;
    // Nothing else changed.
    int marked = 0;
    // A new Page is all zeros, so the count works only for marks whose colour is not 0. Two full
    // rows make 16 pixels; a stray one would give 17.
    for (const std::uint8_t pixel : *page) marked += pixel != 0;
    EXPECT_EQ(marked, static_cast<int>(c.rows.size()) * kCellWidth);
  }
}

TEST(CursorMark, DrawsNothingWhenHiddenOrOffTheGrid) {
  // Without a bounds check, column 81 would wrap to the left edge one pixel row lower, and row 26
  // would start past the end of the page.
  for (const CursorMark& mark :
       {CursorMark{false, 5, 17, false, 14}, CursorMark{true, 26, 1, false, 14},
        CursorMark{true, 1, 81, false, 14}, CursorMark{true, 0, 5, false, 14}}) {
    auto page = std::make_unique<Page>();
    draw_cursor_mark(*page, mark);
    for (const std::uint8_t pixel : *page) ASSERT_EQ(pixel, 0);
  }
}

}  // namespace
}  // namespace nailfall
