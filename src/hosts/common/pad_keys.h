// A gamepad's buttons as the game's keys, one table for every host. A is Enter (it also drops
// a ball at "Press a key"), B is Q, the D-pad's Left, Up and Right pick the speeds S, M and F,
// Y and X answer Y and N, and Start is Enter.
#pragma once

#include <optional>

#include "machine/keyboard.h"

namespace nailfall {

// The buttons by where they sit on a standard pad (A the lower face button, Y the upper).
enum class PadButton { a, b, x, y, start, back, dpad_up, dpad_down, dpad_left, dpad_right, other };

// The key a button types, or none.
std::optional<Key> pad_key(PadButton button);
// The button of a pad in the browsers' standard layout by its number there (0 A, 1 B, 2 X,
// 3 Y, 8 Back, 9 Start, 12-15 the D-pad's Up, Down, Left and Right).
PadButton standard_pad_button(int index);

}  // namespace nailfall
