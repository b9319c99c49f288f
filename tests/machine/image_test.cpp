// Image blocks (capture and exclusive-or put) and reading pixels back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/screen.h"
#include "screen_probe.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using probe::illegal;
using Block = std::vector<std::uint16_t>;

class Images : public ::testing::Test {
 protected:
  void SetUp() override { screen.set_screen(); }
  void dot(int x, int y, int colour) { screen.draw_line(x, y, x, y, colour); }
  // A rectangle of one colour, both corners included.
  void fill_rect(int x1, int y1, int x2, int y2, int colour) {
    for (int y = y1; y <= y2; ++y) screen.draw_line(x1, y, x2, y, colour);
  }

  testing::FakeHost host;
  Screen screen{host};
};

TEST_F(Images, BlockSizeIsFourBytesPlusFourPlaneRowsPerPixelRow) {
  EXPECT_EQ(image_block_words(19, 17), 104u);  // 4 + 17 x 4 x 3 bytes
  EXPECT_EQ(image_block_words(7, 7), 16u);     // 4 + 7 x 4 x 1
  EXPECT_EQ(image_block_words(21, 21), 128u);  // 4 + 21 x 4 x 3
  EXPECT_EQ(image_block_words(8, 1), 4u);
  EXPECT_EQ(image_block_words(9, 1), 6u);
  EXPECT_EQ(image_block_words(640, 350), 56002u);
  EXPECT_EQ(image_block_words(65535, 65535), (4 + 4ull * 65535 * 8192) / 2);
}

TEST_F(Images, CaptureLaysOutWidthHeightAndFourPlanesPerRow) {
  // A 10 x 2 picture at (100, 50): two bytes per plane row, leftmost pixel in bit 7.
  dot(100, 50, 1);
  dot(101, 50, 2);
  dot(109, 50, 15);
  dot(100, 51, 8);
  dot(108, 51, 5);
  // Pixels just outside the rectangle must not leak into it (nor into the padding bits).
  fill_rect(110, 49, 117, 52, 15);
  fill_rect(92, 49, 99, 52, 15);
  fill_rect(100, 49, 109, 49, 15);
  fill_rect(100, 52, 109, 52, 15);

  Block block(10, 0xFFFF);
  screen.capture_image(109, 51, 100, 50, block);  // corners in either order
  const Block expected = {
      10,     2,       // width, height
      0x4080, 0x4040,  // row 0, plane 0: bytes 80 40; plane 1: 40 40
      0x4000, 0x4000,  // plane 2: 00 40; plane 3: 00 40
      0x8000, 0x0000,  // row 1, plane 0: 00 80; plane 1: 00 00
      0x8000, 0x0080,  // plane 2: 00 80; plane 3: 80 00
  };
  EXPECT_EQ(block, expected);
}

TEST_F(Images, PlaneRowsOfOneBytePackTwoToAWord) {
  dot(200, 60, 3);
  dot(202, 60, 12);
  dot(203, 60, 15);  // outside: falls in the padding bits
  Block block(4, 0xFFFF);
  screen.capture_image(200, 60, 202, 60, block);
  // Plane 0: 80, plane 1: 80, plane 2: 20, plane 3: 20.
  EXPECT_EQ(block, (Block{3, 1, 0x8080, 0x2020}));
}

TEST_F(Images, CaptureNeedsABlockLargeEnough) {
  Block small(9);
  Block exact(10);
  EXPECT_TRUE(illegal([&] { screen.capture_image(0, 0, 9, 1, small); }));
  EXPECT_NO_THROW(screen.capture_image(0, 0, 9, 1, exact));
  Block ball_short(103);
  Block ball(104);
  EXPECT_TRUE(illegal([&] { screen.capture_image(21, 12, 39, 28, ball_short); }));
  EXPECT_NO_THROW(screen.capture_image(21, 12, 39, 28, ball));
}

TEST_F(Images, PutShowsTheBlockOnBlackAndTwicePutsRestore) {
  screen.draw_circle(30, 20, 9, 9);
  screen.flood_fill(30, 20, 1, 9);
  screen.draw_circle(33, 20, 4, 3);
  screen.flood_fill(33, 20, 3, 3);
  Block ball(image_block_words(19, 17));
  screen.capture_image(21, 12, 39, 28, ball);

  // On black, the picture itself.
  screen.put_image(300, 200, ball);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 19; ++x) {
      ASSERT_EQ(screen.pixel(300 + x, 200 + y), screen.pixel(21 + x, 12 + y)) << x << ", " << y;
    }
  }
  EXPECT_EQ(screen.pixel(299, 200), 0);
  EXPECT_EQ(screen.pixel(319, 216), 0);

  // Over a busy background, twice at one place restores it exactly.
  for (int y = 100; y < 130; ++y) screen.draw_line(100, y, 140, y, (y * 7) % 16);
  screen.draw_line(100, 100, 140, 130, 13);
  const Page before = screen.page(0);
  screen.put_image(110, 105, ball);
  EXPECT_NE(screen.page(0), before);
  screen.put_image(110, 105, ball);
  EXPECT_EQ(screen.page(0), before);

  // The same block captured anew shows its new picture, not the one put before.
  screen.capture_image(100, 100, 118, 116, ball);
  screen.put_image(400, 200, ball);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 19; ++x) {
      ASSERT_EQ(screen.pixel(400 + x, 200 + y), screen.pixel(100 + x, 100 + y)) << x << ", " << y;
    }
  }
}

TEST_F(Images, PutCombinesColoursByExclusiveOr) {
  struct Case {
    int block, screen, shown;
  };
  for (const Case c : {Case{1, 4, 5}, Case{15, 15, 0}, Case{9, 3, 10}, Case{0, 7, 7}, Case{6, 0, 6},
                       Case{12, 10, 6}}) {
    screen.clear_screen();
    dot(0, 0, c.block);
    Block block(image_block_words(1, 1));
    screen.capture_image(0, 0, 0, 0, block);
    dot(50, 50, c.screen);
    screen.put_image(50, 50, block);
    EXPECT_EQ(screen.pixel(50, 50), c.shown) << c.block << " over " << c.screen;
  }
}

TEST_F(Images, PutMustLieWhollyOnTheScreen) {
  struct Case {
    float x, y;
    bool legal;
  };
  // A 19 x 17 block covers x .. x + 18 and y .. y + 16.
  const Case cases[] = {
      {602, 332, true},   {602, 333, true},  {602, 334, false},  {621, 0, true},
      {622, 0, false},    {-1, 0, false},    {0, -1, false},     {-0.5f, 0, true},
      {0, -0.5f, true},   {620.5f, 0, true}, {621.5f, 0, false}, {0, 332.5f, true},
      {0, 333.5f, false}, {-0.6f, 0, false},
  };
  Block ball(image_block_words(19, 17));
  screen.capture_image(0, 0, 18, 16, ball);
  for (const Case& c : cases) {
    if (c.legal) {
      EXPECT_NO_THROW(screen.put_image(c.x, c.y, ball)) << c.x << ", " << c.y;
    } else {
      EXPECT_TRUE(illegal([&] { screen.put_image(c.x, c.y, ball); })) << c.x << ", " << c.y;
    }
  }
}

TEST_F(Images, PutRoundsRealPositionsHalvesToEven) {
  dot(0, 0, 7);
  Block block(image_block_words(1, 1));
  screen.capture_image(0, 0, 0, 0, block);
  screen.clear_screen();
  screen.put_image(10.5f, 20.5f, block);    // to (10, 20)
  screen.put_image(11.5f, 21.5f, block);    // to (12, 22)
  screen.put_image(30.49f, 40.51f, block);  // to (30, 41)
  EXPECT_EQ(probe::lit_pixels(screen),
            (std::set<std::pair<int, int>>{{10, 20}, {12, 22}, {30, 41}}));
  // A position that is not a number is off the screen.
  EXPECT_TRUE(illegal([&] { screen.put_image(std::nanf(""), 0, block); }));
}

// --- reading pixels ---

TEST_F(Images, ReadPixelRoundsAndGivesMinusOneOffTheScreen) {
  dot(0, 0, 1);
  dot(1, 0, 2);
  dot(2, 0, 3);
  dot(638, 0, 4);
  dot(639, 0, 5);
  dot(639, 349, 6);
  struct Case {
    float x, y;
    int colour;
  };
  const Case cases[] = {
      {-1, 0, -1},
      {640, 10, -1},
      {10, 350, -1},
      {0, -1, -1},
      {0.5f, 0, 1},
      {1.5f, 0, 3},
      {2.5f, 0, 3},
      {-0.5f, 0, 1},
      {0.51f, 0, 2},
      {638.5f, 0, 4},
      {639.5f, 0, -1},
      {639, 349, 6},
      {639, 349.5f, -1},
      {100, 100, 0},
      {-0.51f, 0, -1},
      // Not a number and the infinities lie off the screen.
      {std::nanf(""), 0, -1},
      {0, std::nanf(""), -1},
      {INFINITY, 0, -1},
      {0, -INFINITY, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen.read_pixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
  }
}

}  // namespace
}  // namespace nailfall
