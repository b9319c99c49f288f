// The playing board: the double frame with its entry gap, 66 pins and 16 pockets.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nailfall {

struct Machine;
struct Images;

// Where a pocket goes and which picture it is.
struct PocketPlace {
  int x, y;  // top-left corner
  int fill;  // the colour of its fill, which tells the flight what it pays
};

// The 16 pockets in drawing order.
extern const std::array<PocketPlace, 16> kPockets;

// The picture of a pocket with this fill colour.
std::span<const std::uint16_t> pocket_image(const Images& images, int fill);

// Draws the board on a cleared drawing page with the filled image blocks.
void draw_board(Machine& machine, const Images& images);

}  // namespace nailfall
