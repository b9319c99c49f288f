// One turn: the status lines, the play clock, the key that launches a ball (or quits), and the
// launched ball taken from the tray.
#pragma once

#include "game/section.h"

namespace nailfall {

struct Machine;
struct GameState;
class Screen;

// Blanks the ball status: row 2 from column 50 (18 cells, room for "You have 100 balls") and
// row 4 from column 50 (17 cells). The flow between turns blanks it too.
void clear_ball_status(Screen& screen);

// Runs a turn up to the launch; returns fly_ball, or quit_program on Q.
Section play_turn(Machine& machine, GameState& state);

}  // namespace nailfall
