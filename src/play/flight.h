// The ball's flight: down through the pins one pixel row a step, deflected at random at every
// pin, until a pocket's fill colour settles the turn or the ball falls out at the bottom.
#pragma once

#include "flow/section.h"

namespace nailfall {

struct Machine;
struct GameState;

// The colours the probe reads (board colour xor the ball's body colour 1).
inline constexpr int kProbePenalty = 13;  // light-red fill of a penalty pocket
inline constexpr int kProbePays5 = 4;     // magenta fill
inline constexpr int kProbePays7 = 2;     // cyan fill
inline constexpr int kProbePays15 = 11;   // light-green fill
inline constexpr int kProbePin = 15;      // a pin's yellow ring

// The ball's starting column and the step counts of a fall.
inline constexpr float kLaunchX = 313;
inline constexpr float kLastStep = 330;

// Flies the launched ball and settles the turn; returns next_turn, or the section a payout
// (winner_screen) or penalty (game_over) handed over to.
Section fly_ball(Machine& machine, GameState& state);

}  // namespace nailfall
