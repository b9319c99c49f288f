// The ball tray: the player's balls, stacked in eight columns beside the board. Every change
// of the count goes through here, one ball at a time, drawn and clicked.
#pragma once

#include <cstdint>
#include <optional>

#include "game/section.h"

namespace nailfall {

struct Machine;
class ToneGenerator;
struct GameState;

// The falling sweep that announces a payout or a penalty: 20 tones from 10000 Hz to 500 Hz.
void falling_sweep(ToneGenerator& tones);

// The tray column (its x) of ball number n; a count of 0 or less gives column 0.
std::int16_t tray_column(float n);

// Adds `balls_to_add` balls. Returns the section that takes over when the count reaches
// `balls_to_win` (the win), or nothing when all were added.
std::optional<Section> add_balls(Machine& machine, GameState& state, float balls_to_add);

// Removes `balls_to_remove` balls. Returns the section that takes over when a ball is asked
// for from an empty tray (the game is over), or nothing when all were removed.
std::optional<Section> remove_balls(Machine& machine, GameState& state, float balls_to_remove);

}  // namespace nailfall
