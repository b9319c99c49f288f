// The ball's flight: down through the pins one pixel row a step, deflected at random at every
// pin, until a pocket's fill colour settles the turn or the ball falls out at the bottom.
#pragma once

#include "game/section.h"

namespace nailfall {

struct Machine;
struct GameState;

// Flies the launched ball and settles the turn; returns next_turn, or the section a payout
// (winner_screen) or penalty (game_over) handed over to.
Section fly_ball(Machine& machine, GameState& state);

}  // namespace nailfall
