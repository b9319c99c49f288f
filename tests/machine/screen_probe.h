// Reading the screen back in the machine tests: the characters shown in text cells, the
// colours of a cell, pixel sets of a region, and the check for an illegal function call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "machine/font.h"
#include "machine/program_end.h"
#include "machine/screen.h"

namespace nailfall::probe {

// The printable character whose glyph the cell shows (lit pixels = non-zero pixels), or '\x01'
// when the cell shows none of them. An empty cell reads as a space.
inline char cell_character(const Screen& screen, int row, int column) {
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  Glyph shown{};
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      if (screen.pixel(x0 + c, y0 + r) != 0) {
        shown[static_cast<std::size_t>(r)] |= static_cast<std::uint8_t>(0x80 >> c);
      }
    }
  }
  for (int code = 0x20; code <= 0x7E; ++code) {
    if (glyph(static_cast<std::uint8_t>(code)) == shown) return static_cast<char>(code);
  }
  return '\x01';
}

// The characters of `count` cells of one row from `column` on.
inline std::string cells(const Screen& screen, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(cell_character(screen, row, column + i));
  return text;
}

// The colours present in one cell.
inline std::set<int> cell_colours(const Screen& screen, int row, int column) {
  std::set<int> colours;
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      colours.insert(screen.pixel((column - 1) * kCellWidth + c, (row - 1) * kCellHeight + r));
    }
  }
  return colours;
}

// Every pixel of the drawing page in the rectangle that has a non-zero colour.
inline std::set<std::pair<int, int>> lit_pixels(const Screen& screen, int x1 = 0, int y1 = 0,
                                                int x2 = kScreenWidth - 1,
                                                int y2 = kScreenHeight - 1) {
  std::set<std::pair<int, int>> lit;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (screen.pixel(x, y) != 0) lit.insert({x, y});
    }
  }
  return lit;
}

// Whether the call stops the program with "Illegal function call".
inline ::testing::AssertionResult illegal(const std::function<void()>& call) {
  try {
    call();
  } catch (const FatalStop& stop) {
    if (stop.message() == kIllegalFunctionCall) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stopped with \"" << stop.message() << "\"";
  }
  return ::testing::AssertionFailure() << "returned normally";
}

}  // namespace nailfall::probe
