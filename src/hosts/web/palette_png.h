// PNG files of pictures in the 16 screen colours, written without a PNG library (the
// browser's build has none): 4-bit indexed pixels in stored deflate blocks, which a server
// compresses on the way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nailfall {

// The PNG file of a `width` x `height` picture of colour numbers 0-15, row by row, in the
// screen's palette.
std::string palette_png(int width, int height, std::span<const std::uint8_t> colours);

}  // namespace nailfall
