// The section loop over many games: every section is dispatched from the same loop, so the
// stack stays flat and nothing piles up from one game to the next.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "flow/game_flow.h"
#include "game/game_state.h"
#include "hosts/common/system_files.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/temp_dir.h"
#include "testkit/fake_host.h"
#include "testkit/heap_count.h"

namespace nailfall {
namespace {

// Counts the sections the loop starts and where on the stack it starts them.
class LoopHost : public testing::FakeHost {
 public:
  void section_started(std::string_view name) override {
    char marker = 0;
    frames.insert(reinterpret_cast<std::uintptr_t>(&marker));
    ++sections;
    if (name == "new_game") {
      ++games;
      // The records of a game are dropped; their vectors keep their room.
      texts.clear();
      tones.clear();
      waits.clear();
      if (games == 10)
        bytes_at_game_10 = testing::live_heap_bytes(),
        blocks_at_game_10 = testing::live_heap_blocks();
      if (games == 1000)
        bytes_at_game_1000 = testing::live_heap_bytes(),
        blocks_at_game_1000 = testing::live_heap_blocks();
    }
    if (name == "play_turn") ++turns;
    if (name == "fly_ball") ++flights;
  }
  void program_ended(int status) override { exit_status = status; }

  std::set<std::uintptr_t> frames;
  int sections = 0;
  int games = 0;
  int turns = 0;
  int flights = 0;
  int exit_status = -1;
  long long bytes_at_game_10 = -1, blocks_at_game_10 = -1;
  long long bytes_at_game_1000 = -2, blocks_at_game_1000 = -2;
};

// Each game: fast speed, then straight to "Another (Y/N)": the tray is emptied as the first
// turn is reached, as if every ball had been lost. One key is discarded, then Y; N ends the
// last game. Keys are handed out from a counter, so the host itself holds no growing list.
class ThousandGames : public LoopHost {
 public:
  static constexpr int kGames = 1000;
  void section_started(std::string_view name) override {
    LoopHost::section_started(name);
    if (name == "next_turn") state->ball_count = 0;
  }
  void take_keys(KeyQueue& queue, KeyWait) override {
    if (!queue.empty()) return;
    const int game = pressed / 4;
    if (game >= kGames) throw ProgramEnd{99};
    const char keys[] = {'f', '\r', 'x', game == kGames - 1 ? 'n' : 'y'};
    queue.push({static_cast<std::uint8_t>(keys[pressed % 4]), 0});
    ++pressed;
  }
  GameState* state = nullptr;
  int pressed = 0;
};

TEST(SectionLoop, AThousandGamesInARowKeepTheStackFlatAndTheHeapLevel) {
  ThousandGames host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  state->data = DataFolder{&system_file_ops(), kCurrentFolder};
  host.state = state.get();
  EXPECT_EQ(run_sections(Section::start_up, *machine, *state), 0);
  EXPECT_EQ(host.exit_status, 0);
  EXPECT_EQ(host.games, ThousandGames::kGames);
  // new_game, next_turn and game_over for every game, then quit_program.
  EXPECT_EQ(host.sections, 3 * ThousandGames::kGames + 1);
  EXPECT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(host.bytes_at_game_1000, host.bytes_at_game_10);
  EXPECT_EQ(host.blocks_at_game_1000, host.blocks_at_game_10);
}

// Real turns: every ball launched with a key until the game is decided or the keys run out;
// each flight hands back to next_turn through the same loop.
class Launcher : public LoopHost {
 public:
  void take_keys(KeyQueue& queue, KeyWait) override {
    if (!queue.empty()) return;
    static constexpr std::string_view kKeys = "f\r";
    if (pressed >= 60) throw ProgramEnd{99};
    queue.push(
        {static_cast<std::uint8_t>(pressed < 2 ? kKeys[static_cast<std::size_t>(pressed)] : 'x'),
         0});
    ++pressed;
  }
  int pressed = 0;
};

TEST(SectionLoop, TurnsAndFlightsRunFromTheSameLoop) {
  testing::TempDir dir;  // a win would write the honor roll here
  Launcher host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  state->data = DataFolder{&system_file_ops(), kCurrentFolder};
  run_sections(Section::start_up, *machine, *state);
  EXPECT_GE(host.flights, 10);
  EXPECT_EQ(host.frames.size(), 1u);
}

}  // namespace
}  // namespace nailfall
