#include "hosts/window/scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace nailfall {
namespace {

// A window buffer: width x height pixels, 0xXXRRGGBB.
struct Buffer {
  int width, height;
  std::vector<std::uint32_t> pixels;
  Buffer(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xDEADBEEF) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t rgb(int colour) {
  const Rgb& c = kPalette[colour];
  return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
}
int red(std::uint32_t pixel) {
  return static_cast<int>(pixel >> 16 & 0xFF);
}

std::unique_ptr<Page> random_page(unsigned seed) {
  auto page = std::make_unique<Page>();
  std::mt19937 random(seed);
  for (auto& pixel : *page) pixel = static_cast<std::uint8_t>(random() % 16);
  return page;
}

Buffer draw_all(Scaler& scaler, const Page& page) {
  Buffer buffer(scaler.width(), scaler.height());
  scaler.draw(page, {0, 0, kScreenWidth, kScreenHeight}, buffer.pixels.data(), buffer.width);
  return buffer;
}

TEST(Scaler, WholeMultiplesAreExactCopiesOfThePagePixels) {
  const auto page = random_page(1);
  for (const auto& [kx, ky] : {std::pair{1, 1}, {2, 2}, {3, 4}}) {
    Scaler scaler;
    scaler.resize(kScreenWidth * kx, kScreenHeight * ky, {});
    const Buffer out = draw_all(scaler, *page);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.at(x, y), rgb((*page)[y / ky * kScreenWidth + x / kx]))
            << kx << "x" << ky << " at " << x << ", " << y;
      }
    }
  }
}

TEST(Scaler, AWindowPixelAcrossTwoPageRowsMixesThemByTheAreaCovered) {
  // 350 rows into 480: window row 1 covers page rows 0.729 to 1.458, 0.271 of it in row 0.
  auto page = std::make_unique<Page>();
  std::fill_n(page->begin(), kScreenWidth, 15);  // row 0 white, the rest black
  Scaler scaler;
  scaler.resize(640, 480, {});
  const Buffer out = draw_all(scaler, *page);
  EXPECT_EQ(out.at(10, 0), rgb(15));  // all in row 0
  const double part = (1.0 - 350.0 / 480.0) / (350.0 / 480.0);
  EXPECT_NEAR(red(out.at(10, 1)), 255 * part, 1.0);
  EXPECT_EQ(out.at(10, 2), rgb(0));  // all in rows 1 and 2
  // Columns map one to one: no mixing across.
  EXPECT_EQ(out.at(639, 0), rgb(15));
}

TEST(Scaler, EveryPagePixelKeepsItsShareOfLightAtAnySize) {
  // One white pixel on black: the light it spreads over the window equals its area there,
  // whatever the size; a lost or doubled weight shows at once.
  for (const auto& [w, h] :
       {std::pair{640, 480}, {1000, 750}, {333, 250}, {2880, 2160}, {100, 75}}) {
    for (const auto& [px, py] : {std::pair{0, 0}, {321, 177}, {639, 349}}) {
      auto page = std::make_unique<Page>();
      (*page)[py * kScreenWidth + px] = 15;
      Scaler scaler;
      scaler.resize(w, h, {});
      const Buffer out = draw_all(scaler, *page);
      double light = 0;
      for (const std::uint32_t pixel : out.pixels) light += red(pixel) / 255.0;
      const double area = static_cast<double>(w) / kScreenWidth * h / kScreenHeight;
      EXPECT_NEAR(light, area, 0.02 * area + 0.05) << w << " x " << h << " at " << px << ", " << py;
    }
  }
}

TEST(Scaler, RedrawingAChangedRectangleGivesTheSameAsRedrawingAll) {
  const Rect changes[] = {{0, 0, 1, 1},      {639, 349, 1, 1}, {317, 140, 19, 17},
                          {80, 0, 461, 350}, {5, 200, 3, 1},   {0, 0, 640, 350}};
  for (const auto& [w, h] :
       {std::pair{640, 480}, {1280, 960}, {1000, 750}, {321, 241}, {2880, 2160}}) {
    for (const Rect& change : changes) {
      auto before = random_page(2);
      auto after = std::make_unique<Page>(*before);
      std::mt19937 random(3);
      for (int y = change.y; y < change.y + change.height; ++y) {
        for (int x = change.x; x < change.x + change.width; ++x) {
          (*after)[y * kScreenWidth + x] = static_cast<std::uint8_t>(random() % 16);
        }
      }
      Scaler scaler;
      scaler.resize(w, h, {});
      Buffer partial = draw_all(scaler, *before);
      const Rect drawn = scaler.draw(*after, change, partial.pixels.data(), partial.width);
      const Buffer full = draw_all(scaler, *after);
      ASSERT_EQ(partial.pixels, full.pixels)
          << w << " x " << h << ", change at " << change.x << ", " << change.y;
      // It wrote no more than the window pixels of the change, give or take one on each side.
      EXPECT_LE(drawn.width, change.width * w / kScreenWidth + 3);
      EXPECT_LE(drawn.height, change.height * h / kScreenHeight + 3);
    }
  }
}

TEST(Scaler, WritesThePixelLayoutOfTheWindow) {
  auto page = std::make_unique<Page>();
  (*page)[0] = 6;  // brown: 170, 85, 0
  Scaler scaler;
  scaler.resize(640, 350, {0, 8, 16, 0xFF000000});  // red in the low byte, opaque alpha
  Buffer out(640, 350);
  scaler.draw(*page, {0, 0, 1, 1}, out.pixels.data(), out.width);
  EXPECT_EQ(out.at(0, 0), 0xFF0055AAu);
  EXPECT_EQ(out.at(1, 0), 0xDEADBEEFu);  // nothing beyond the change
}

TEST(ChangedAreas, FindsTheChangedPixelsInBandsOfRows) {
  auto before = random_page(4);
  {
    const Page& same = *before;
    EXPECT_TRUE(changed_areas(*before, same).empty());
  }
  const auto change = [&](std::vector<std::pair<int, int>> pixels) {
    auto after = std::make_unique<Page>(*before);
    for (const auto& [x, y] : pixels) (*after)[y * kScreenWidth + x] ^= 1;
    return changed_areas(*before, *after);
  };
  EXPECT_EQ(change({{7, 9}}), (std::vector<Rect>{{7, 9, 1, 1}}));
  EXPECT_EQ(change({{639, 349}}), (std::vector<Rect>{{639, 349, 1, 1}}));
  // Rows close together share a band, with the columns of both.
  EXPECT_EQ(change({{10, 100}, {30, 104}}), (std::vector<Rect>{{10, 100, 21, 5}}));
  // Rows far apart do not.
  EXPECT_EQ(change({{10, 100}, {30, 200}}), (std::vector<Rect>{{10, 100, 1, 1}, {30, 200, 1, 1}}));
  // Very many bands become one.
  std::vector<std::pair<int, int>> scattered;
  for (int y = 0; y < 340; y += 20) scattered.push_back({y, y});
  EXPECT_EQ(change(scattered), (std::vector<Rect>{{0, 0, 321, 321}}));
}

}  // namespace
}  // namespace nailfall
