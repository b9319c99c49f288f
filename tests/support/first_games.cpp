/*
 * Plays headless games to their endings, one for each start minute from 15:00, and keeps the first
 * clock that led to a loss and the first that led to a win. The search stops once both are known.
 * Its result lives in a function static, so later calls play nothing.
 */
#include "support/first_games.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/game_driver.h"
#include "support/temp_dir.h"

namespace nailfall::testing {
namespace {

FirstGames search(const std::string& binary) {
  FirstGames found;
  for (int minute = 0; minute < 60; ++minute) {
    if (!found.lost_clock.empty() && !found.won_clock.empty()) return found;
    char clock[32];
    std::snprintf(clock, sizeof clock, "2026-12-22 15:%02d:00.00", minute);
    TempDir dir;  // the game's honor roll goes here, not into the test's directory
    GameDriver game(binary, {"--headless", "--clock", clock});
    game.send_bytes("F\n" + std::string(400, '\n'));
    game.finish();
    int turns = 0;
    // Reading stops at the first ending, so turns holds just the play_turn sections that came
    // before the winner's screen.
    for (const std::string& line : game.lines()) {
      if (line.ends_with(" section play_turn")) ++turns;
      if (line.ends_with(" \"Game over!\"")) {
        if (found.lost_clock.empty()) found.lost_clock = clock;
        break;
      }
      if (line.ends_with(" \"     WINNER !\"")) {
        if (found.won_clock.empty()) found = {found.lost_clock, clock, turns};
        break;
      }
    }
  }
  if (found.lost_clock.empty()) ADD_FAILURE() << "no game of sixty was lost";
  if (found.won_clock.empty()) ADD_FAILURE() << "no game of sixty was won";
  return found;
}

}  // namespace

const FirstGames& first_games(const std::string& binary) {
  static const FirstGames found = search(binary);
  return found;
}

}  // namespace nailfall::testing
