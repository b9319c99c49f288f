/*
 * Erases the two ball-status texts by writing runs of spaces over them.
 */
#include "play/texts.h"

#include "display/screen.h"

namespace nailfall {

void clear_ball_status(Screen& screen) {
  screen.move_cursor(2, 50);
  screen.print_line(blanks(18));
  screen.move_cursor(4, 50);
  screen.print_line(blanks(17));
}

}  // namespace nailfall
