// The program's icon, drawn with the game's own pictures: the ball falling between pins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nailfall {

// A square picture in the 16 screen colours, row by row.
struct IconPicture {
  int size = 0;
  std::vector<std::uint8_t> colours;
};

// The icon at `size` x `size` pixels, each the colour that covers most of it.
IconPicture icon_picture(int size);
// The icon as SVG: one rectangle per run of page pixels, in the screen's proportions.
std::string icon_svg();

}  // namespace nailfall
