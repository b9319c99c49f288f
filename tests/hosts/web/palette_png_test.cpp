#include "hosts/web/palette_png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace nailfall {
namespace {

// The picture as a PNG library reads it back from the file.
std::optional<testing::Picture> round_trip(int width, int height,
                                           const std::vector<std::uint8_t>& colours) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "picture.png", palette_png(width, height, colours));
  return testing::read_png(dir.path() / "picture.png");
}

void expect_same(int width, int height, const std::vector<std::uint8_t>& colours) {
  const auto picture = round_trip(width, height, colours);
  ASSERT_TRUE(picture) << width << " x " << height << " is not a readable PNG";
  ASSERT_EQ(picture->width, width);
  ASSERT_EQ(picture->height, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_TRUE(picture->has(x, y, colours[static_cast<std::size_t>(y) * width + x]))
          << "pixel " << x << ", " << y << " of " << width << " x " << height;
    }
  }
}

TEST(PalettePng, EveryColourInItsPlaceAnOddWidthIncluded) {
  // 17 x 3: the colours run along the rows and down, and each row ends in half a byte.
  std::vector<std::uint8_t> colours;
  for (int k = 0; k < 17 * 3; ++k) colours.push_back(static_cast<std::uint8_t>(k * 7 % 16));
  expect_same(17, 3, colours);
  expect_same(1, 1, {15});
}

TEST(PalettePng, PicturesLargerThanOneStoredBlock) {
  // 512 x 512 at two pixels a byte is 131,584 bytes of rows: three stored blocks.
  std::vector<std::uint8_t> colours(512 * 512);
  for (std::size_t k = 0; k < colours.size(); ++k)
    colours[k] = static_cast<std::uint8_t>(k / 511 % 16);
  expect_same(512, 512, colours);
  // One block exactly full: 257 rows of a filter byte and 254 bytes are 65535 bytes.
  std::vector<std::uint8_t> full(507 * 257);
  for (std::size_t k = 0; k < full.size(); ++k) full[k] = static_cast<std::uint8_t>(k % 13);
  expect_same(507, 257, full);
}

}  // namespace
}  // namespace nailfall
