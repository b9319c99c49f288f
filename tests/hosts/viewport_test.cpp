#include "hosts/common/viewport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nailfall {
namespace {

struct PictureCase {
  int window_width, window_height;
  Rect picture;
};

TEST(PictureRect, FitsTheLargest43RectangleCentred) {
  const PictureCase cases[] = {
      {640, 480, {0, 0, 640, 480}},        // 1x
      {1280, 960, {0, 0, 1280, 960}},      // 2x
      {320, 240, {0, 0, 320, 240}},        // smaller than 1x
      {643, 481, {1, 0, 641, 481}},        // odd: 641.33 wide rounds down, bars of 1 and 1
      {645, 482, {1, 0, 643, 482}},        // 642.67 rounds up
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {1366, 768, {171, 0, 1024, 768}},    // wide, odd bar: 171 and 171
      {800, 1200, {0, 300, 800, 600}},     // tall: bars above and below
      {1280, 1024, {0, 32, 1280, 960}},    // a 5:4 desktop, full screen
      {3840, 2160, {480, 0, 2880, 2160}},  // a 4K desktop, full screen
      {101, 75, {0, 0, 100, 75}},         {1, 1, {0, 0, 1, 1}},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(picture_rect(c.window_width, c.window_height), c.picture)
        << c.window_width << " x " << c.window_height;
  }
}

TEST(PictureRect, AMinimisedWindowHasNoPicture) {
  EXPECT_TRUE(picture_rect(0, 0).empty());
  EXPECT_TRUE(picture_rect(640, 0).empty());
  EXPECT_TRUE(picture_rect(-5, 480).empty());
}

TEST(PictureRect, EverySizeIs43ToTheNearestPixelAndCentred) {
  for (int w = 1; w <= 900; w += 7) {
    for (int h = 1; h <= 900; h += 11) {
      const Rect r = picture_rect(w, h);
      ASSERT_FALSE(r.empty()) << w << " x " << h;
      // One side is the window's, the other the nearest whole pixel to 4:3.
      EXPECT_TRUE(r.width == w || r.height == h) << w << " x " << h;
      EXPECT_LE(std::abs(r.width * 3 - r.height * 4), 2) << w << " x " << h;
      EXPECT_LE(r.x + r.width, w);
      EXPECT_LE(r.y + r.height, h);
      // The bars on either side differ by at most a pixel.
      EXPECT_LE(std::abs((w - r.x - r.width) - r.x), 1) << w << " x " << h;
      EXPECT_LE(std::abs((h - r.y - r.height) - r.y), 1) << w << " x " << h;
    }
  }
}

struct FirstSizeCase {
  int usable_width, usable_height, scale;
  int width, height;
};

TEST(FirstWindowSize, IsTheScaleAskedForOrTheLargestWholeMultipleThatFits) {
  const FirstSizeCase cases[] = {
      {1920, 1050, 0, 1280, 960},   // a 1080p desktop with a panel: 2x
      {1280, 1024, 0, 1280, 960},   // exactly 2x wide
      {1279, 1024, 0, 640, 480},    // a pixel short of 2x
      {3840, 2100, 0, 2560, 1920},  // 4x
      {1366, 740, 0, 640, 480},     // 1x
      {600, 400, 0, 533, 400},      // not even 1x fits: the largest 4:3 size
      {0, 0, 0, 640, 480},          // the desktop's size is unknown
      {1920, 1050, 1, 640, 480},    // --scale 1
      {3840, 2100, 3, 1920, 1440},  // --scale 3 where it fits
      {1920, 1050, 3, 1280, 960},   // --scale 3 where only 2x fits: 2x
      {1280, 1024, 16, 1280, 960},  // --scale 16: the largest that fits
      {600, 400, 1, 533, 400},      // even 1x is too large: the largest 4:3 size
      {0, 0, 5, 3200, 2400},        // the desktop's size is unknown: as asked
  };
  for (const FirstSizeCase& c : cases) {
    const Rect size = first_window_size(c.usable_width, c.usable_height, c.scale);
    EXPECT_EQ(size.width, c.width)
        << c.usable_width << " x " << c.usable_height << " scale " << c.scale;
    EXPECT_EQ(size.height, c.height)
        << c.usable_width << " x " << c.usable_height << " scale " << c.scale;
  }
}

}  // namespace
}  // namespace nailfall
