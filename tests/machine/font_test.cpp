/*
 * Checks the bitmaps that glyph() returns, one byte per pixel row and fourteen rows to a
 * character, against a set of shape rules. Small helpers answer questions about single pixels and
 * blank characters, and drawn() gathers the codes for which has_glyph() is true. The tests cover
 * which codes have a glyph, whether glyphs differ, which rows letters use, which edges stay clear
 * and whether a fill can pass round certain digits. They share no mutable state, so their order
 * does not matter.
 */
#include "machine/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nailfall {
namespace {

// Bit 7 is the leftmost pixel, so column 0 tests 0x80 and column 6 tests 0x02. The row must be 0
// to 13 and the column 0 to 7, since nothing here checks them.
bool lit(std::uint8_t character, int row, int column) {
  return (glyph(character)[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0;
}

bool empty(std::uint8_t character) {
  for (const auto row : glyph(character)) {
    if (row != 0) return false;
  }
  return true;
}

// The code page 437 characters above 127 that a European keyboard can type.
constexpr std::array<std::uint8_t, 55> kTypedHigh = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
    0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B,
    0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xAA,
    0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xE1, 0xE6, 0xF1, 0xF6, 0xF8, 0xFA, 0xFD, 0xFF};

std::vector<std::uint8_t> drawn() {
  std::vector<std::uint8_t> codes;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int code = 0; code < 256; ++code) {
    if (has_glyph(static_cast<std::uint8_t>(code)))
      codes.push_back(static_cast<std::uint8_t>(code));
  }
  return codes;
}

TEST(Font, CodeZeroIsEmpty) {
  EXPECT_TRUE(has_glyph(0));
  EXPECT_TRUE(empty(0));
}

TEST(Font, EveryPrintableAndTypedCharacterIsDrawn) {
  for (int code = 0x20; code <= 0x7E; ++code) {
    EXPECT_TRUE(has_glyph(static_cast<std::uint8_t>(code))) << "code " << code;
  }
  for (const auto code : kTypedHigh) EXPECT_TRUE(has_glyph(code)) << "code " << int{code};
}

TEST(Font, OnlyTheBlanksAreEmptyAndNoTwoGlyphsAreAlike) {
  const auto codes = drawn();
  for (const auto code : codes) {
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(empty(code), blank) << "code " << int{code};
    for (const auto other : codes) {
      // A pair is compared once, with the higher code as other: 0x41 meets 0x42 but not the
      // reverse. Two blanks are let through, since 0x00, 0x20 and 0xFF share one empty picture.
      if (other <= code || (blank && empty(other))) continue;
      EXPECT_NE(glyph(code), glyph(other)) << "codes " << int{code} << " and " << int{other};
    }
  }
}

TEST(Font, LettersAndDigitsKeepTheirRows) {
  const auto first_and_last_row = [](std::uint8_t character) {
    // -1 means no lit row yet; a blank glyph gives {-1, -1}, which matches none of the pairs
    // expected below.
    int first = -1;
    int last = -1;
    for (int row = 0; row < 14; ++row) {
      if (glyph(character)[static_cast<std::size_t>(row)] == 0) continue;
      if (first < 0) first = row;
      last = row;
    }
    return std::array<int, 2>{first, last};
  };
  // Capitals and digits on rows 2 to 10 (Q's tail reaches row 11).
  for (const char ch : std::string_view("ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789")) {
    EXPECT_EQ(first_and_last_row(static_cast<std::uint8_t>(ch)), (std::array{2, 10})) << ch;
  }
  // Small letters: x-height from row 5, ascenders from row 2, descenders to row 12.
  for (const char ch : std::string_view("acemnorsuvwxz")) {
    EXPECT_EQ(first_and_last_row(static_cast<std::uint8_t>(ch)), (std::array{5, 10})) << ch;
  }
  for (const char ch : std::string_view("bdhkl")) {
    EXPECT_EQ(first_and_last_row(static_cast<std::uint8_t>(ch)), (std::array{2, 10})) << ch;
  }
  for (const char ch : std::string_view("gpqy")) {
    EXPECT_EQ(first_and_last_row(static_cast<std::uint8_t>(ch)), (std::array{5, 12})) << ch;
  }
}

TEST(Font, GlyphsLeaveTheLastColumnAndRowEmpty) {
  for (const auto code : drawn()) {
    // Row 13 must be clear for the underscore too, so this check stands before the skip.
    EXPECT_EQ(glyph(code)[13], 0) << "code " << int{code};
    if (code == '_') continue;  // the underscore joins its neighbours
    for (int row = 0; row < 14; ++row) EXPECT_FALSE(lit(code, row, 7)) << "code " << int{code};
  }
}

// The "15" pocket is filled from screen pixel (30, 20), which is column 6, row 6 of
// the '1' written at text row 2, column 4; the fill must flow round the digits 1, 5 and 7, so
// none of them encloses unlit pixels.
TEST(Font, PocketLabelDigitsLetTheFillThrough) {
  // Text row 2 starts at pixel row 14 and column 4 at pixel column 24, so the start pixel is 30 -
  // 24 = 6 across and 20 - 14 = 6 down.
  EXPECT_FALSE(lit('1', 6, 6));
  for (const std::uint8_t digit : {'1', '5', '7'}) {
    // Unlit pixels reachable from outside the cell by horizontal and vertical steps.
    std::array<std::array<bool, 8>, 14> reached{};
    std::vector<std::array<int, 2>> todo;
    for (int row = 0; row < 14; ++row) {
      for (int column = 0; column < 8; ++column) {
        const bool edge = row == 0 || row == 13 || column == 0 || column == 7;
        if (edge && !lit(digit, row, column)) {
          reached[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = true;
          todo.push_back({row, column});
        }
      }
    }
    while (!todo.empty()) {
      const auto [row, column] = todo.back();
      todo.pop_back();
      for (const auto [dr, dc] : {std::array{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int r = row + dr;
        const int c = column + dc;
        // The range tests come before lit(), which would otherwise index outside the glyph.
        if (r < 0 || r >= 14 || c < 0 || c >= 8 || lit(digit, r, c)) continue;
        bool& seen = reached[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        if (!seen) {
          // Marking on push keeps a pixel from entering the list twice, so the search ends after
          // at most 14 x 8 = 112 entries.
          seen = true;
          todo.push_back({r, c});
        }
      }
    }
    for (int row = 0; row < 14; ++row) {
      for (int column = 0; column < 8; ++column) {
        EXPECT_TRUE(lit(digit, row, column) ||
                    reached[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
            << digit << " encloses row " << row << ", column " << column;
      }
    }
  }
}

}  // namespace
}  // namespace nailfall
