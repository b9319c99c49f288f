// The first start-up clocks, a minute apart from 2026-12-22 15:00:00, whose games are lost
// and won when played at the fast speed with Enter launching every ball. Finding them plays
// games, so they are found once in a test process.
#pragma once

#include <string>

namespace nailfall::testing {

struct FirstGames {
  std::string lost_clock;  // the --clock of the first lost game, "" if none of sixty
  std::string won_clock;   // the --clock of the first won game, "" if none of sixty
  int won_turns = 0;       // the turn keys up to its winner's screen
};

// Plays the headless `binary` (that of the first call) until it has seen both endings; a
// test failure where sixty games do not show both.
const FirstGames& first_games(const std::string& binary);

}  // namespace nailfall::testing
