#include "honor/honor.h"

#include "game/game_state.h"
#include "honor/roll_file.h"
#include "machine/line_entry.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "machine/text.h"

namespace nailfall {
namespace {

[[noreturn]] void stop(const FileFault& fault) {
  throw FatalStop(fault.message, fault.place);
}

// Records 1 to 10 of the data file at rows 3 to 12 from column 13; zero bytes show as blanks.
void show_honor_roll(Screen& screen, FileOps& files) {
  ShownRecords records;
  if (const auto fault = read_shown_records(files, records)) stop(*fault);
  for (int row = 3; row <= 12; ++row) {
    const auto& record = records[static_cast<std::size_t>(row - 3)];
    const std::string roll_line(record.begin(), record.end());
    screen.move_cursor(row, 13);
    screen.print_line(roll_line);
  }
}

}  // namespace

Section winner_screen(Machine& machine, GameState& state) {
  return winner_screen(machine, state, system_file_ops());
}

Section winner_screen(Machine& machine, GameState& state, FileOps& files) {
  Screen& screen = machine.screen;
  for (const int row : {2, 3, 4}) {
    screen.move_cursor(row, 13);
    screen.print_line(blanks(22));
  }
  for (const int row : {2, 4}) {
    screen.move_cursor(row, 50);
    screen.print_line(blanks(18));
  }

  screen.draw_box(85, 4, 200, 180, 14);
  screen.draw_box(87, 6, 198, 178, 14);
  screen.draw_line(100, 14, 185, 14, 14);
  show_honor_roll(screen, files);
  screen.move_cursor(1, 14);
  screen.print_line("HONOR ROLL");

  screen.draw_box(380, 5, 535, 100, 10);
  screen.move_cursor(2, 49);
  screen.print_line("     WINNER !");
  screen.move_cursor(3, 49);
  screen.print_line("Type your name for");
  screen.move_cursor(4, 49);
  screen.print_line("  the Honor Roll");
  screen.move_cursor(5, 49);
  const std::string winner_name = read_line(machine);

  // The new roll is built whole and replaces the old one in a single rename.
  RollEntries old_entries{};
  if (const auto fault = read_entries(files, old_entries)) stop(*fault);
  const RollEntry roll_entry = make_entry(winner_name, machine.clock.date_text());
  if (const auto fault = replace_roll(files, roll_with_winner(old_entries, roll_entry))) {
    stop(*fault);
  }

  show_honor_roll(screen, files);
  screen.move_cursor(7, 49);
  screen.print_line("Play again? (Y/N)");
  do {
    state.answer = upper_case(machine.keyboard.poll_key());
  } while (state.answer.empty());
  return state.answer == "Y" ? Section::new_game : Section::quit_program;
}

}  // namespace nailfall
