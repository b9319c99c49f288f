/*
 * Takes a turn from drawing the status to the key that launches a ball or quits. The status is
 * drawn twice: first for the tray as it is, then, after the key, for one ball fewer. Old texts are
 * erased by writing spaces, so a run has to cover the longest text that can stand there. Quitting
 * returns before a ball is taken.
 */
#include "play/turn.h"

#include <string>

#include "game/game_state.h"
#include "game/prompt.h"
#include "machine/machine.h"
#include "machine/text.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

void show_status(Screen& screen, float balls, float needed) {
  screen.move_cursor(2, 50);
  screen.print_text("You have");
  screen.print_number(balls);
  screen.print_line("balls");
  screen.move_cursor(4, 50);
  screen.print_number(needed);
  screen.print_line("more to win");
}

}  // namespace

void clear_ball_status(Screen& screen) {
  screen.move_cursor(2, 50);
  screen.print_line(blanks(18));
  screen.move_cursor(4, 50);
  screen.print_line(blanks(17));
}

Section play_turn(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  show_status(screen, state.ball_count, balls_to_win - state.ball_count);

  // The play clock counts changes of the minutes' units digit seen at the start of turns.
  if (machine.clock.minute_digit() != state.last_minute_digit) {
    state.last_minute_digit = static_cast<std::int16_t>(machine.clock.minute_digit());
    state.minutes_played += 1;
  }
  // The label takes 17 cells and a number such as 100 takes 5 with its two spaces, 22 in all.
  screen.move_cursor(4, 13);
  screen.print_line(blanks(22));
  screen.move_cursor(4, 13);
  screen.print_text("Minutes passed = ");
  screen.print_number_line(state.minutes_played);

  screen.move_cursor(3, 13);
  screen.print_line(blanks(8));
  screen.move_cursor(2, 13);
  screen.print_line("Press a key (Q to Quit)");
  machine.host.prompt(prompt::kTurn);

  for (;;) {
    const std::string answer = upper_case(machine.keyboard.poll_key());
    if (answer == "Q") return Section::quit_program;
    if (!answer.empty()) break;
  }

  screen.move_cursor(2, 13);
  screen.print_line(blanks(23));
  screen.move_cursor(6, 13);
  screen.print_line(blanks(23));
  clear_ball_status(screen);

  // Both figures are for the tray after the launch: with 30 balls they are 29 and balls_to_win -
  // 29.
  show_status(screen, state.ball_count - 1, balls_to_win + 1 - state.ball_count);
  // With at least one ball in the tray this always returns.
  if (const auto next = remove_balls(machine, state, 1)) return *next;
  return Section::fly_ball;
}

}  // namespace nailfall
