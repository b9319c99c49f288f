// The sections of the game's flow: start-up, a new game, between turns, game over and the end,
// and the loop that runs them one after another.
#pragma once

#include "game/section.h"

namespace nailfall {

struct Machine;
struct GameState;
class FileOps;

// Enters the graphics mode, composes the images on the hidden page and shows the cleared page.
Section start_up(Machine& machine, GameState& state);
// Clears the screen, draws the board, asks for the speed and deals ten balls.
Section new_game(Machine& machine, GameState& state);
// Blanks the ball status; play on with balls in the tray, otherwise the game is over.
Section next_turn(Machine& machine, GameState& state);
// "Game over!", and one key discarded before the key that answers "Another (Y/N)".
Section game_over(Machine& machine, GameState& state);
// Clears the screen and sets text colour 7; the program ends.
Section quit_program(Machine& machine, GameState& state);

// Runs one section and returns the section that runs next; the honor roll's files go through
// `files` (the system's without it).
Section run_section(Section section, Machine& machine, GameState& state);
Section run_section(Section section, Machine& machine, GameState& state, FileOps& files);
// Runs sections from `first` until the program ends; returns the exit status.
int run_sections(Section first, Machine& machine, GameState& state);
int run_sections(Section first, Machine& machine, GameState& state, FileOps& files);

}  // namespace nailfall
