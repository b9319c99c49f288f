// Everything the program keeps while it runs, in one plain object: the program-wide variables
// of the game, the image blocks and the honor-roll texts. All start at zero or empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nailfall {

// The six image blocks, filled once at start-up and then only read.
struct Images {
  std::array<std::uint16_t, 301> ball_image{};
  std::array<std::uint16_t, 201> pin_image{};
  std::array<std::uint16_t, 301> pocket15_image{};
  std::array<std::uint16_t, 301> pocket5_magenta_image{};
  std::array<std::uint16_t, 301> pocket5_lightred_image{};
  std::array<std::uint16_t, 301> pocket7_image{};
};

// One honor-roll entry: a 12-byte name and a 12-byte date.
using RollEntry = std::array<std::uint8_t, 24>;

struct GameState {
  // The count at which the game is won.
  static constexpr float balls_to_win = 160;

  // Game flow.
  std::int16_t drop_delay = 0;  // counts of the busy-wait after each flight step
  std::string answer;           // the last answer or key, upper-cased

  // Ball tray.
  float ball_count = 0;          // balls the player holds
  float balls_to_add = 0;        // count handed to add_balls
  float balls_to_remove = 0;     // count handed to remove_balls
  std::int16_t tray_x = 0;       // tray column of the ball being added or removed
  std::int16_t next_slot_y = 0;  // slot of the next added ball; -8 when its column is full
  float top_ball_y = 0;          // slot of the topmost ball

  // Turn.
  float minutes_played = 0;            // the play clock
  std::int16_t last_minute_digit = 0;  // units digit of the minutes when last seen

  // Flight.
  float ball_x = 0;           // left edge of the flying ball
  float ball_y = 0;           // the step counter: the ball's top edge
  float deflect_roll = 0;     // 1-10, drawn at a pin contact

  // Honor roll.
  std::string roll_line;    // the 12-byte record last read for the display
  std::string winner_name;  // the name typed by the winner
  std::string win_date;     // the date of the win
  RollEntry roll_entry{};   // one entry between the two files

  Images images;
};

}  // namespace nailfall
