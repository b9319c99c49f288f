// One turn: the status lines, the play clock, the key that launches a ball (or quits), and the
// launched ball taken from the tray.
#pragma once

#include "flow/section.h"

namespace nailfall {

struct Machine;
struct GameState;

// Runs a turn up to the launch; returns fly_ball, or quit_program on Q.
Section play_turn(Machine& machine, GameState& state);

}  // namespace nailfall
