// A soak of whole games: a headless player presses random keys at every prompt, game after
// game on the virtual clock, and after every turn checks what the game promises: the tray
// shows exactly its balls, the board is as it was drawn, texts stand only where the game
// writes them, the ball count is a whole number from 0 to 160, and nothing grows from game
// to game.
//
//   nailfall_soak [--seed N] [--games N]
//
// Prints its figures and exits 0, or names the first broken promise and exits 1.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "flow/game_flow.h"
#include "game/game_state.h"
#include "hosts/common/system_files.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/image_block.h"
#include "testkit/fake_host.h"
#include "testkit/heap_count.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

// Where the game is, as far as the player can tell.
enum class Prompt { none, speed, turn, game_over, name, play_again };

struct Figures {
  long games = 0;
  long runs = 0;
  long turns = 0;
  long keys = 0;
  long wins = 0;
  long losses = 0;
};

[[noreturn]] void broken(const std::string& promise) {
  std::fprintf(stderr, "nailfall_soak: broken: %s\n", promise.c_str());
  std::exit(1);
}

class SoakPlayer : public testing::FakeHost {
 public:
  // The clock starts at 10:00 and runs on with the virtual time, day after day.
  SoakPlayer(std::uint64_t seed, long games, Figures& figures)
      : random_(seed), games_wanted_(games), figures_(figures) {
    start_time = {2026, 12, 22, 10, 0, 0, 0};
    record = false;
  }

  void attach(Machine& machine, GameState& state) {
    machine_ = &machine;
    state_ = &state;
  }

  void take_keys(KeyQueue& queue, KeyWait) override {
    if (!queue.empty()) return;
    if (pending_.empty()) plan_keys();
    queue.push(pending_.front());
    pending_.erase(pending_.begin());
    ++figures_.keys;
  }

  void text_written(int row, int column, int colour, std::string_view bytes) override {
    (void)colour;
    check_text_place(row, column, static_cast<int>(bytes.size()));
    if (bytes == "Set balldrop speed") prompt_ = Prompt::speed;
    if (bytes == "Press a key (Q to Quit)") prompt_ = Prompt::turn;
    if (bytes == "Another (Y/N)") prompt_ = Prompt::game_over;
    if (bytes == "Type your name for") prompt_ = Prompt::name;
    if (bytes == "Play again? (Y/N)") prompt_ = Prompt::play_again;
    // The speed prompt's last blanking: the board as this game keeps it, before the deal.
    if (row == 5 && column == 15 && bytes == std::string(14, ' ')) {
      reference_ = machine_->screen.page(0);
      board_ready_ = true;
    }
  }

  void section_started(std::string_view name) override {
    const std::string before = section_;
    section_ = name;
    check_stack();
    if (name == "new_game") {
      board_ready_ = false;
      check_memory();
      // Enough games: this one is quit at its speed prompt.
      finishing_ = figures_.games >= games_wanted_;
      if (!finishing_) ++figures_.games;
    }
    // After next_turn has blanked the ball status: at the start of a turn, or at the end of the
    // game when the tray ran empty (a penalty that empties it goes to game_over directly).
    if (before == "next_turn" && board_ready_) {
      check_turn();
      if (name == "play_turn") ++figures_.turns;
    }
    if (name == "game_over") ++figures_.losses;
    if (name == "winner_screen") {
      ++figures_.wins;
      board_ready_ = false;
    }
  }

  void fatal_stop(std::string_view message, std::string_view place) override {
    broken("fatal stop \"" + std::string(message) + "\" at " + std::string(place));
  }

  bool done() const { return finishing_; }
  void start_run() { section_.clear(); }

 private:
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void type(std::string_view text) {
    for (const char c : text) pending_.push_back({static_cast<std::uint8_t>(c), 0});
  }
  void extended(std::uint8_t scan) { pending_.push_back({0, scan}); }
  void enter() { pending_.push_back({code::kEnter, 0}); }

  // Some keys of the line editor between the characters of an entry.
  void edit_keys() {
    static constexpr std::uint8_t kScans[] = {
        scan::kLeft,     scan::kRight,     scan::kHome,    scan::kEnd, scan::kDelete, scan::kInsert,
        scan::kCtrlLeft, scan::kCtrlRight, scan::kCtrlEnd, scan::kUp,  scan::kF1};
    const int n = roll(4);
    for (int i = 0; i < n; ++i) {
      switch (roll(5)) {
        case 0:
          pending_.push_back({code::kBackspace, 0});
          break;
        case 1:
          pending_.push_back({code::kTab, 0});
          break;
        case 2:
          if (roll(8) == 0) pending_.push_back({code::kEsc, 0});
          break;
        default:
          extended(kScans[roll(static_cast<int>(std::size(kScans)))]);
          break;
      }
    }
  }

  std::string random_text(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      const int kind = roll(10);
      if (kind < 6) {
        text.push_back(static_cast<char>('A' + roll(26) + (roll(2) ? 32 : 0)));
      } else if (kind < 8) {
        text.push_back(' ');
      } else if (kind < 9) {
        text.push_back(static_cast<char>(0x80 + roll(0x28)));  // accented letters
      } else {
        text.push_back(",\"'.-0123456789"[roll(15)]);
      }
    }
    return text;
  }

  // Chooses the keys a player presses at the prompt the game shows now.
  void plan_keys() {
    switch (prompt_) {
      case Prompt::speed: {
        // Answers of every kind: the speeds, blanks, case, words, quotes, commas (refused).
        static const char* kAnswers[] = {"S",  "M", "F", "s",     " f ", "SLOW",
                                         "SM", "",  "m", "\"F\"", "S,M", "F, now"};
        const int pick = roll(14);
        if (finishing_ || roll(400) == 0) {
          type("q");
        } else if (pick < 12) {
          type(kAnswers[pick]);
        } else {
          type(random_text(roll(20)));
        }
        edit_keys();
        enter();
        break;
      }
      case Prompt::name:
        type(random_text(roll(3) == 0 ? roll(60) : roll(14)));
        edit_keys();
        enter();
        break;
      case Prompt::game_over:
        // The key that is discarded, then the answer.
        pending_.push_back({static_cast<std::uint8_t>(1 + roll(254)), 0});
        [[fallthrough]];
      case Prompt::play_again:
        type(roll(40) == 0 ? "n" : (roll(2) ? "Y" : "y"));
        prompt_ = Prompt::none;
        break;
      case Prompt::turn:
      case Prompt::none:
        if (roll(3000) == 0) {
          type(roll(2) ? "Q" : "q");
        } else if (roll(5) == 0) {
          extended(static_cast<std::uint8_t>(59 + roll(25)));
        } else {
          pending_.push_back({static_cast<std::uint8_t>(1 + roll(254)), 0});
          if (pending_.back().code == 'q' || pending_.back().code == 'Q')
            pending_.back().code = 'x';
        }
        break;
    }
  }

  // The places the game writes its texts, for the section running now.
  void check_text_place(int row, int column, int length) {
    const int last = column + length - 1;
    const auto inside = [&](int top, int bottom, int left, int right) {
      return row >= top && row <= bottom && column >= left && last <= right;
    };
    bool allowed = false;
    if (section_.empty()) {
      // Start-up: the pocket labels, on the hidden page.
      allowed = inside(2, 2, 4, 5);
    } else if (section_ == "new_game") {
      // The speed prompt; a refused entry walks down from column 1.
      allowed = inside(3, 5, 15, 33) || inside(6, 25, 1, 16);
    } else if (section_ == "play_turn" || section_ == "fly_ball" || section_ == "next_turn") {
      allowed = inside(2, 6, 13, 35) || inside(2, 4, 50, 67);
    } else if (section_ == "game_over") {
      allowed = inside(6, 7, 50, 62);
    } else if (section_ == "winner_screen") {
      allowed = inside(1, 1, 14, 23) || inside(2, 12, 13, 34) || inside(2, 7, 49, 80) ||
                inside(6, 25, 1, 80);
    }
    if (!allowed) {
      broken("text at row " + std::to_string(row) + ", column " + std::to_string(column) +
             ", length " + std::to_string(length) + " in " + section_);
    }
  }

  // Between turns: the count, the tray and the board.
  void check_turn() {
    const float count = state_->ball_count;
    if (count < 0 || count > 160 || count != std::floor(count)) {
      broken("ball_count " + std::to_string(count));
    }
    // The page must be the board of this game with exactly the tray's balls put over it,
    // outside the cells of the play clock, the prompt and the message (the ball status has just
    // been blanked).
    Page expected = reference_;
    const auto& ball = state_->images.ball_image;
    for (int n = 1; n <= static_cast<int>(count); ++n) {
      const int x = tray_column(static_cast<float>(n));
      const int y = 332 - 17 * ((n - 1) % 20);
      for (int r = 0; r < 17; ++r) {
        for (int c = 0; c < 19; ++c) {
          expected[static_cast<std::size_t>((y + r) * kScreenWidth + x + c)] ^=
              testing::block_pixel(ball, c, r);
        }
      }
    }
    const Page& page = machine_->screen.page(0);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const int row = y / kCellHeight + 1;
        const int column = x / kCellWidth + 1;
        const bool text_cell = row >= 2 && row <= 6 && column >= 13 && column <= 35;
        const auto at = static_cast<std::size_t>(y * kScreenWidth + x);
        if (!text_cell && page[at] != expected[at]) {
          broken("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(page[at]) + ", the board and " + std::to_string(count) +
                 " balls give " + std::to_string(expected[at]));
        }
      }
    }
  }

  // Every section starts from the same depth of the stack: nothing is left pending.
  void check_stack() {
    volatile char here = 0;
    const auto depth = reinterpret_cast<std::uintptr_t>(&here);
    if (stack_mark_ == 0) stack_mark_ = depth;
    if (depth != stack_mark_) broken("the stack moved by " + std::to_string(stack_mark_ - depth));
  }

  // The heap in use at the start of each game stays where it settled.
  void check_memory() {
    const auto in_use = static_cast<long>(testing::live_heap_bytes());
    if (figures_.games == 20) heap_mark_ = in_use;
    if (figures_.games > 20 && in_use > heap_mark_ + 64 * 1024) {
      broken("the heap grew from " + std::to_string(heap_mark_) + " to " + std::to_string(in_use) +
             " bytes");
    }
  }

  std::mt19937_64 random_;
  long games_wanted_;
  Figures& figures_;
  Machine* machine_ = nullptr;
  GameState* state_ = nullptr;
  Prompt prompt_ = Prompt::none;
  std::string section_;
  std::vector<Key> pending_;
  Page reference_{};
  bool board_ready_ = false;
  bool finishing_ = false;
  std::uintptr_t stack_mark_ = 0;
  long heap_mark_ = 0;
};

}  // namespace
}  // namespace nailfall

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  long games = 1000;
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: nailfall_soak [--seed N] [--games N]\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--games") {
      games = std::strtol(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: nailfall_soak [--seed N] [--games N]\n");
      return 2;
    }
  }

  using namespace nailfall;
  // Wins write the honor roll into the current directory: play in a scratch one.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::string scratch = (std::filesystem::temp_directory_path() / "nailfall-soak-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) broken("no scratch directory");
  std::filesystem::current_path(scratch);
  Figures figures;
  SoakPlayer player(seed, games, figures);
  const auto started = std::chrono::steady_clock::now();
  // A quit ends a run of the program; the next run starts afresh, until enough games were played.
  while (!player.done()) {
    auto machine = std::make_unique<Machine>(player);
    auto state = std::make_unique<GameState>();
    state->data = DataFolder{&system_file_ops(), kCurrentFolder};
    player.attach(*machine, *state);
    player.start_run();
    ++figures.runs;
    const int status = run_sections(Section::start_up, *machine, *state);
    if (status != 0) broken("the program ended with status " + std::to_string(status));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(scratch);
  std::printf(
      "seed %llu: %ld games in %ld runs, %ld turns, %ld keys, %ld wins, %ld losses; %.1f s; no "
      "promise broken\n",
      static_cast<unsigned long long>(seed), figures.games, figures.runs, figures.turns,
      figures.keys, figures.wins, figures.losses, seconds);
  return 0;
}
