// Runs of spaces that erase texts, and the erasing of the ball status shared by the turn and
// the flow between turns.
#pragma once

#include <string>

namespace nailfall {

class Screen;

// A run of n spaces.
inline std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Blanks the ball status: row 2 from column 50 (18 cells, room for "You have 100 balls") and
// row 4 from column 50 (17 cells).
void clear_ball_status(Screen& screen);

}  // namespace nailfall
