// Reads PNG files back for tests, as RGB pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace nailfall::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
  // Whether the pixel shows the palette's colour number `colour`.
  bool has(int x, int y, int colour) const;
};

// The picture in the file, or nothing when it is not a readable PNG.
std::optional<Picture> read_png(const std::filesystem::path& path);

}  // namespace nailfall::testing
