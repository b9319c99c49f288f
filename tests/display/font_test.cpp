/*
 * Checks that code zero counts as a present glyph, though every row is blank.
 */
#include "display/font.h"

#include <gtest/gtest.h>

namespace nailfall {
namespace {

TEST(Font, CodeZeroIsEmpty) {
  EXPECT_TRUE(has_glyph(0));
  for (const auto row : glyph(0)) EXPECT_EQ(row, 0);
}

}  // namespace
}  // namespace nailfall
