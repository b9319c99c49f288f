/*
 * Runs the game as a chain of sections, each of which returns the one to run next. run_sections
 * loops over them and run_section maps each value to its function; what has to last from one
 * section to the next travels in the game state. The loop ends when a section returns finished, or
 * when a ProgramEnd or FatalStop is thrown from any depth. On each of these ways out the host is
 * told the exit status that is then returned.
 */
#include "flow/game_flow.h"

#include <cassert>

#include "board/board.h"
#include "board/sprites.h"
#include "game/game_state.h"
#include "game/prompt.h"
#include "honor/honor.h"
#include "honor/roll_file.h"
#include "machine/line_entry.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "machine/text.h"
#include "play/flight.h"
#include "play/turn.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

// The speed entry is blanked with 14 cells ("? " and 12 characters), so it takes no more.
constexpr std::size_t kSpeedEntryLimit = 12;

}  // namespace

Section start_up(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  screen.clear_screen();
  screen.set_screen();
  screen.set_text_colour(14);
  // The player sees the empty page 1 while the images are drawn on page 0.
  screen.set_screen(1);
  // Relies on the clear page and text colour 14 set above, and leaves its last pocket on the page,
  // hence the clearing before page 0 is shown.
  compose_images(machine, state.images);
  screen.clear_screen();
  screen.set_screen(0);
  return Section::new_game;
}

Section new_game(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  screen.clear_screen();
  state.ball_count = 0;
  state.ball_x = 0;
  state.next_slot_y = 0;
  state.minutes_played = 0;
  state.top_ball_y = 0;
  draw_board(machine, state.images);
  state.last_minute_digit = static_cast<std::int16_t>(machine.clock.minute_digit());
  state.next_slot_y = 332;

  screen.set_text_colour(14);
  screen.move_cursor(3, 15);
  screen.print_line("Set balldrop speed");
  screen.move_cursor(4, 15);
  screen.print_line("(S)low (M)ed (F)ast");
  screen.move_cursor(5, 15);
  machine.host.prompt(prompt::kSpeed);
  const std::string answer = upper_case(read_line(machine, kSpeedEntryLimit));
  // The prompts can stay, since quit_program clears the whole screen. The answer is upper-cased,
  // so q works too.
  if (answer == "Q") return Section::quit_program;

  // Each text is overprinted with as many blanks as it has characters, 18 and 19 here.
  screen.move_cursor(3, 15);
  screen.print_line(blanks(18));
  screen.move_cursor(4, 15);
  screen.print_line(blanks(19));
  screen.move_cursor(5, 15);
  screen.print_line(blanks(14));

  // Any other answer keeps the speed of the game before (none at all in the first game).
  if (answer == "S") state.drop_delay = 100;
  if (answer == "M") state.drop_delay = 50;
  if (answer == "F") state.drop_delay = 10;

  state.ball_count = 0;
  // add_balls may name a section itself, and that one takes precedence over the next turn.
  if (const auto next = add_balls(machine, state, 10)) return *next;
  return Section::next_turn;
}

Section next_turn(Machine& machine, GameState& state) {
  clear_ball_status(machine.screen);
  return state.ball_count > 0 ? Section::play_turn : Section::game_over;
}

Section game_over(Machine& machine, GameState&) {
  Screen& screen = machine.screen;
  screen.move_cursor(6, 50);
  screen.print_line("Game over!");
  screen.move_cursor(7, 50);
  screen.print_line("Another (Y/N)");
  // The first key is taken and dropped, whether it was typed ahead or not.
  machine.host.prompt(prompt::kAnother);
  machine.keyboard.wait_key();
  machine.host.prompt(prompt::kAnswer);
  std::string answer;
  // An empty text means that no key was waiting, so the loop asks until one comes.
  do {
    answer = upper_case(machine.keyboard.poll_key());
  } while (answer.empty());
  screen.move_cursor(6, 50);
  screen.print_line(blanks(10));
  screen.move_cursor(7, 50);
  screen.print_line(blanks(13));
  // Only y or Y starts another game; any other key ends the program, not just N.
  return answer == "Y" ? Section::new_game : Section::quit_program;
}

Section quit_program(Machine& machine, GameState&) {
  machine.screen.clear_screen();
  machine.screen.set_text_colour(7);
  // Ends the loop in run_sections the normal way, with exit status 0.
  return Section::finished;
}

Section run_section(Section section, Machine& machine, GameState& state) {
  return run_section(section, machine, state, system_file_ops());
}

Section run_section(Section section, Machine& machine, GameState& state, FileOps& files) {
  switch (section) {
    case Section::start_up:
      return start_up(machine, state);
    case Section::new_game:
      return new_game(machine, state);
    case Section::next_turn:
      return next_turn(machine, state);
    case Section::play_turn:
      return play_turn(machine, state);
    case Section::fly_ball:
      return fly_ball(machine, state);
    case Section::game_over:
      return game_over(machine, state);
    case Section::winner_screen:
      // The only section that is handed the files.
      return winner_screen(machine, state, files);
    case Section::quit_program:
      return quit_program(machine, state);
    case Section::finished:
      break;
  }
  // run_sections tests for finished before each call, so it never gets here; without assertions
  // the answer is finished again.
  assert(false && "no section runs after the end");
  return Section::finished;
}

int run_sections(Section first, Machine& machine, GameState& state) {
  return run_sections(first, machine, state, system_file_ops());
}

int run_sections(Section first, Machine& machine, GameState& state, FileOps& files) {
  // Declared outside the try block, so that the handler of a fatal stop can still name the section
  // that was running.
  Section section = first;
  try {
    // Starting with finished runs nothing and ends with status 0.
    while (section != Section::finished) {
      // The host hears of a section before it runs, except for start_up, which is not announced.
      if (section != Section::start_up) machine.host.section_started(section_name(section));
      section = run_section(section, machine, state, files);
    }
    machine.host.program_ended(0);
    return 0;
  } catch (const ProgramEnd& end) {
    machine.host.program_ended(end.status);
    return end.status;
  } catch (FatalStop& stop) {
    // Puts the section's name and a colon before the place, which has to happen before the host is
    // given the place. Changing the exception is why it is caught by a non-const reference.
    stop.set_place(std::string(section_name(section)) + ": " + stop.place());
    machine.host.fatal_stop(stop.message(), stop.place());
    machine.host.program_ended(1);
    return 1;
  }
}

}  // namespace nailfall
