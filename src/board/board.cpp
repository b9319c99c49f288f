/*
 * Draws the board in layers: the frame, the pins, then the pockets. Pin places are computed row by
 * row, while pocket places come from a table whose fill number picks one of four pictures. The
 * pictures have to be composed beforehand, and the page is not cleared here.
 */
#include "board/board.h"

#include <cassert>

#include "game/game_state.h"
#include "machine/machine.h"

namespace nailfall {

const std::array<PocketPlace, 16> kPockets = {{{235, 120, 12},
                                               {392, 120, 12},
                                               {313, 183, 5},
                                               {195, 183, 3},
                                               {431, 183, 3},
                                               {273, 240, 3},
                                               {353, 240, 3},
                                               {157, 240, 12},
                                               {470, 240, 12},
                                               {313, 300, 12},
                                               {133, 327, 10},
                                               {493, 327, 10},
                                               {213, 327, 12},
                                               {413, 327, 12},
                                               {293, 327, 10},
                                               {333, 327, 10}}};

std::span<const std::uint16_t> pocket_image(const Images& images, int fill) {
  switch (fill) {
    case 12:
      return images.pocket5_lightred_image;
    case 5:
      return images.pocket5_magenta_image;
    case 3:
      return images.pocket7_image;
    default:
      // Without assertions, an unknown fill gets the picture of the "15" pocket.
      assert(fill == 10);
      return images.pocket15_image;
  }
}

void draw_board(Machine& machine, const Images& images) {
  Screen& screen = machine.screen;
  screen.draw_box(80, 0, 540, 349, 6);
  screen.draw_box(83, 2, 537, 347, 6);
  // The entry gap through both top edges.
  screen.draw_line(307, 0, 337, 0, 0);
  screen.draw_line(307, 2, 337, 2, 0);

  // Eleven rows of pins from the bottom up, each one pin shorter and shifted 20 to the right.
  int row_x = 120;
  int row_y = 330;
  // The bottom row runs from x 120 to 520 at y 330; after ten steps the single top pin stands at x
  // 320, y 30.
  for (int pins = 11; pins >= 1; --pins) {
    int x = row_x;
    for (int pin = 1; pin <= pins; ++pin) {
      screen.put_image(static_cast<float>(x), static_cast<float>(row_y), images.pin_image);
      x += 40;
    }
    row_x += 20;
    row_y -= 30;
  }

  // The pocket at 313, 183 is 21 pixels wide and ends at 333, so it fits between the pins at 300
  // and 340.
  for (const PocketPlace& pocket : kPockets) {
    screen.put_image(static_cast<float>(pocket.x), static_cast<float>(pocket.y),
                     pocket_image(images, pocket.fill));
  }
}

}  // namespace nailfall
