#include "honor/honor.h"

#include <algorithm>

#include "game/game_state.h"
#include "game/prompt.h"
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

// Records 1 to 10 at rows 3 to 12 from column 13; zero bytes show as blanks.
void show_records(Screen& screen, const ShownRecords& records) {
  for (int row = 3; row <= 12; ++row) {
    const auto& record = records[static_cast<std::size_t>(row - 3)];
    const std::string roll_line(record.begin(), record.end());
    screen.move_cursor(row, 13);
    screen.print_line(roll_line);
  }
}

// The honor roll as the data file holds it.
void show_honor_roll(Screen& screen, const DataFolder& data) {
  ShownRecords records;
  if (const auto fault = read_shown_records(*data.files, data.dir, records)) stop(*fault);
  show_records(screen, records);
}

// The honor roll as this win wrote it: entries 1 to 5 as name and date records.
void show_entries(Screen& screen, const RollEntries& entries) {
  ShownRecords records;
  for (std::size_t r = 0; r < kShownRecords; ++r) {
    std::copy_n(entries[r / 2].begin() + static_cast<std::ptrdiff_t>(r % 2 * kRecordBytes),
                kRecordBytes, records[r].begin());
  }
  show_records(screen, records);
}

}  // namespace

Section winner_screen(Machine& machine, GameState& state) {
  if (state.data.files == nullptr) throw FatalStop("Path/File access error", "no data folder");
  const DataFolder& data = state.data;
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
  show_honor_roll(screen, data);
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
  machine.host.prompt(prompt::kName);
  const std::string winner_name = read_line(machine);

  // The new roll is built whole from the newest entries and replaces the old one in a single
  // rename. A signal that cuts the wait for another winner's update short gets a wait of no
  // time, in which the host may end the program.
  const RollEntry roll_entry = make_entry(winner_name, machine.clock.date_text());
  RollEntries written{};
  const auto interrupted = [&machine] { machine.host.wait_until(machine.host.now()); };
  if (const auto fault = add_winner(*data.files, data.dir, roll_entry, interrupted, written))
    stop(*fault);

  // The roll as this win left it, with the winner on top even if another program has won since.
  show_entries(screen, written);
  screen.move_cursor(7, 49);
  screen.print_line("Play again? (Y/N)");
  machine.host.prompt(prompt::kAgain);
  std::string answer;
  do {
    answer = upper_case(machine.keyboard.poll_key());
  } while (answer.empty());
  return answer == "Y" ? Section::new_game : Section::quit_program;
}

}  // namespace nailfall
