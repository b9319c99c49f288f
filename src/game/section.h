// The sections of the program: each runs to its end and names the section that runs next.
#pragma once

#include <string_view>

namespace nailfall {

enum class Section {
  start_up,       // the graphics mode, the images composed on the hidden page
  new_game,       // the board, the speed, the first ten balls
  next_turn,      // between turns: on with balls left, else the game is over
  play_turn,      // the status, the key that launches a ball
  fly_ball,       // the ball's fall and its outcome
  game_over,      // "Another (Y/N)"
  winner_screen,  // the honor roll and "Play again? (Y/N)"
  quit_program,   // the screen cleared, the end
  finished,       // the program has ended
};

// The section's name as the transcript writes it.
std::string_view section_name(Section section);

}  // namespace nailfall
