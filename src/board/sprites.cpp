#include "board/sprites.h"

#include <cstdint>
#include <span>

#include "game/game_state.h"
#include "machine/machine.h"

namespace nailfall {
namespace {

// A pocket: its label in dark grey, the disc's outline round it, the disc filled in `fill`
// from (fill_x, fill_y), captured 21 pixels wide from column `left`.
void compose_pocket(Screen& screen, int label_column, const char* label, int centre_x, int fill_x,
                    int fill_y, int fill, int left, std::span<std::uint16_t> block) {
  screen.set_text_colour(8);
  screen.move_cursor(2, label_column);
  screen.print_line(label);
  screen.set_text_colour(14);
  screen.draw_circle(centre_x, 20, 11, 8);
  screen.flood_fill(fill_x, fill_y, fill, 8);
  screen.capture_image(left, 10, left + 20, 30, block);
}

}  // namespace

void compose_images(Machine& machine, Images& images) {
  Screen& screen = machine.screen;

  // Ball: light-blue ring, blue body, cyan highlight right of the centre.
  screen.draw_circle(30, 20, 9, 9);
  screen.flood_fill(30, 20, 1, 9);
  screen.draw_circle(33, 20, 4, 3);
  screen.flood_fill(33, 20, 3, 3);
  screen.capture_image(21, 12, 39, 28, images.ball_image);
  screen.clear_screen();

  // Pin: yellow ring, brown body.
  screen.draw_circle(10, 10, 3, 14);
  screen.flood_fill(10, 10, 6, 14);
  screen.capture_image(7, 7, 13, 13, images.pin_image);
  screen.clear_screen();

  compose_pocket(screen, 4, "15", 32, 30, 20, 10, 22, images.pocket15_image);
  screen.clear_screen();
  compose_pocket(screen, 5, "5", 35, 30, 16, 5, 25, images.pocket5_magenta_image);
  screen.clear_screen();
  compose_pocket(screen, 5, "5", 35, 30, 16, 12, 25, images.pocket5_lightred_image);
  screen.clear_screen();
  // The last pocket stays on the page; the caller clears it.
  compose_pocket(screen, 5, "7", 35, 30, 16, 3, 25, images.pocket7_image);
}

}  // namespace nailfall
