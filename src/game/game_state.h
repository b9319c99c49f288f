// What lives across the sections of the program, in one plain object: the game's variables and
// the image blocks. All start at zero; a section's answers and a routine's temporaries are
// its own locals.
#pragma once

#include <cstdint>

#include "game/file_ops.h"
#include "game/images.h"

namespace nailfall {

// The count at which the game is won.
inline constexpr float balls_to_win = 160;

struct GameState {
  // Game flow.
  std::int16_t drop_delay = 0;  // counts of the busy-wait after each flight step

  // Ball tray.
  float ball_count = 0;          // balls the player holds
  std::int16_t next_slot_y = 0;  // slot of the next added ball; -8 when its column is full
  float top_ball_y = 0;          // slot of the topmost ball

  // Turn.
  float minutes_played = 0;            // the play clock
  std::int16_t last_minute_digit = 0;  // units digit of the minutes when last seen

  // Flight.
  float ball_x = 0;  // left edge of the flying ball
  float ball_y = 0;  // the step counter: the ball's top edge

  Images images;

  DataFolder data;  // the honor roll's folder, as the host handed it in
};

}  // namespace nailfall
