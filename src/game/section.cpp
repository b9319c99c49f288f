/*
 * Turns a section into its enumerator's spelling; the views point at string literals, so they stay
 * valid for the whole run.
 */
#include "game/section.h"

namespace nailfall {

std::string_view section_name(Section section) {
  switch (section) {
    case Section::start_up:
      return "start_up";
    case Section::new_game:
      return "new_game";
    case Section::next_turn:
      return "next_turn";
    case Section::play_turn:
      return "play_turn";
    case Section::fly_ball:
      return "fly_ball";
    case Section::game_over:
      return "game_over";
    case Section::winner_screen:
      return "winner_screen";
    case Section::quit_program:
      return "quit_program";
    case Section::finished:
      return "finished";
  }
  // Reached only by a value outside the enumerators; having no default label lets compilers warn
  // of a missing case.
  return "unknown";
}

}  // namespace nailfall
