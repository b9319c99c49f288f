// Reading an image block the way it is laid out, without the machine's own code: a 16-bit width
// and height in pixels, then for each pixel row from the top four plane rows (plane k holds bit k
// of each pixel's colour), each ceil(width / 8) bytes with the leftmost pixel in the top bit. The
// bytes fill the 16-bit words low byte first.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nailfall::testing {

// Byte `i` of the block.
inline std::uint8_t block_byte(std::span<const std::uint16_t> block, std::size_t i) {
  assert(i / 2 < block.size());
  return static_cast<std::uint8_t>(block[i / 2] >> (8 * (i % 2)));
}

inline int block_width(std::span<const std::uint16_t> block) {
  return block_byte(block, 0) | (block_byte(block, 1) << 8);
}

inline int block_height(std::span<const std::uint16_t> block) {
  return block_byte(block, 2) | (block_byte(block, 3) << 8);
}

// Bytes of one plane row.
inline std::size_t block_row_bytes(std::span<const std::uint16_t> block) {
  return (static_cast<std::size_t>(block_width(block)) + 7) / 8;
}

// Bytes of the header and the pixel rows together.
inline std::size_t block_bytes_used(std::span<const std::uint16_t> block) {
  return 4 + 4 * static_cast<std::size_t>(block_height(block)) * block_row_bytes(block);
}

// Bit `plane` of column x in pixel row y; x may reach into the padding up to the end of the
// plane row's last byte.
inline bool block_bit(std::span<const std::uint16_t> block, int x, int y, int plane) {
  const std::size_t at =
      4 +
      (static_cast<std::size_t>(y) * 4 + static_cast<std::size_t>(plane)) * block_row_bytes(block) +
      static_cast<std::size_t>(x / 8);
  return (block_byte(block, at) >> (7 - x % 8)) & 1;
}

// The colour number of pixel (x, y), counted from the block's top-left pixel.
inline std::uint8_t block_pixel(std::span<const std::uint16_t> block, int x, int y) {
  int colour = 0;
  for (int plane = 0; plane < 4; ++plane) {
    if (block_bit(block, x, y, plane)) colour |= 1 << plane;
  }
  return static_cast<std::uint8_t>(colour);
}

}  // namespace nailfall::testing
