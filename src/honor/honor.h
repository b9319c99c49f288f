// The winner's screen: the honor roll before and after, the winner's name entered and stored
// with the date as the newest entry, and the question whether to play again.
#pragma once

#include "game/section.h"

namespace nailfall {

struct Machine;
struct GameState;
class FileOps;

// Runs the winner's screen; returns new_game on Y, quit_program on any other key. A failing
// file operation stops the program with its message.
Section winner_screen(Machine& machine, GameState& state);
// The same, with the file operations given (for tests that make them fail).
Section winner_screen(Machine& machine, GameState& state, FileOps& files);

}  // namespace nailfall
