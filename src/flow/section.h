// The sections of the program: each runs to its end and names the section that runs next.
#pragma once

#include <string_view>

namespace nailfall {

enum class Section {
  start_up,
  new_game,
  next_turn,
  play_turn,
  fly_ball,
  game_over,
  winner_screen,
  quit_program,
  finished,  // the program has ended
};

// The section's name as the transcript writes it.
std::string_view section_name(Section section);

}  // namespace nailfall
