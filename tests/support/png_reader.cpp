/*
 * Decodes PNG files with libpng's simplified API into packed RGB bytes and checks single pixels
 * against the palette.
 */
#include "support/png_reader.h"

#include <png.h>

#include "machine/screen.h"

namespace nailfall::testing {

bool Picture::has(int x, int y, int colour) const {
  // Rows have no padding: at width 640, pixel (2, 1) starts at byte 642 * 3 = 1926.
  const std::size_t at = static_cast<std::size_t>(y * width + x) * 3;
  const Rgb want = kPalette[static_cast<std::size_t>(colour)];
  return rgb[at] == want.r && rgb[at + 1] == want.g && rgb[at + 2] == want.b;
}

std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Set between the two calls, as PNG_IMAGE_SIZE and the finishing read depend on it.
  image.format = PNG_FORMAT_RGB;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    return std::nullopt;
  }
  return picture;
}

}  // namespace nailfall::testing
