// The winner's screen: the honor roll before and after, the winner's name entered and stored
// with the date as the newest entry, and the question whether to play again.
#pragma once

#include "game/section.h"

namespace nailfall {

struct Machine;
struct GameState;

// Runs the winner's screen on the roll in the state's data folder; returns new_game on Y,
// quit_program on any other key. A failing file operation stops the program with its message.
Section winner_screen(Machine& machine, GameState& state);

}  // namespace nailfall
