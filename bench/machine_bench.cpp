// The machine's primitives and the game's drawing, timed with Google Benchmark.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "board/board.h"
#include "board/sprites.h"
#include "game/game_state.h"
#include "machine/machine.h"
#include "play/flight.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

// A fake host that keeps no record and ends the program when it asks for a key.
testing::FakeHost quiet_host() {
  testing::FakeHost host;
  host.record = false;
  host.polls_before_end = 0;
  return host;
}

// A machine in the graphics mode with the images composed and the board drawn.
struct Board {
  testing::FakeHost host = quiet_host();
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
  Board() {
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
    compose_images(*machine, state->images);
    machine->screen.clear_screen();
    draw_board(*machine, state->images);
  }
};

void put_image_of_the_ball(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    board.machine->screen.put_image(313, 100, board.state->images.ball_image);
  }
}
BENCHMARK(put_image_of_the_ball);

void read_pixel(benchmark::State& run) {
  Board board;
  float y = 0;
  for (auto _ : run) {
    benchmark::DoNotOptimize(board.machine->screen.read_pixel(322, y));
    y = y >= 340 ? 0 : y + 1;
  }
}
BENCHMARK(read_pixel);

void flood_fill_of_a_pocket(benchmark::State& run) {
  Board board;
  Screen& screen = board.machine->screen;
  for (auto _ : run) {
    run.PauseTiming();
    screen.clear_screen();
    screen.draw_circle(35, 20, 11, 8);
    run.ResumeTiming();
    screen.flood_fill(30, 16, 12, 8);
  }
}
BENCHMARK(flood_fill_of_a_pocket);

void compose_images(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    board.machine->screen.clear_screen();
    compose_images(*board.machine, board.state->images);
  }
}
BENCHMARK(compose_images);

void draw_board(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    run.PauseTiming();
    board.machine->screen.clear_screen();
    run.ResumeTiming();
    draw_board(*board.machine, board.state->images);
  }
}
BENCHMARK(draw_board);

// One flight at the slow speed, from the launch to its outcome, on the virtual clock.
void flight_on_the_virtual_clock(benchmark::State& run) {
  Board board;
  GameState& state = *board.state;
  state.drop_delay = 100;
  for (auto _ : run) {
    run.PauseTiming();
    board.machine->screen.clear_screen();
    draw_board(*board.machine, state.images);
    // A full tray, so that a payout or a penalty never ends the game.
    state.ball_count = 80;
    state.next_slot_y = 332;
    state.top_ball_y = 9;
    run.ResumeTiming();
    benchmark::DoNotOptimize(fly_ball(*board.machine, state));
  }
}
BENCHMARK(flight_on_the_virtual_clock)->Unit(benchmark::kMicrosecond);

// Floors: the same memory work with nothing to decode, for comparison.

// Exclusive-or of a 19 x 17 rectangle of pixels, as put_image does for the ball.
void floor_xor_of_a_ball_rectangle(benchmark::State& run) {
  static Page page{};
  static std::array<std::uint8_t, 19> row{};
  row.fill(5);
  for (auto _ : run) {
    for (int y = 0; y < 17; ++y) {
      std::uint8_t* line = page.data() + (100 + y) * kScreenWidth + 313;
      for (int x = 0; x < 19; ++x) line[x] ^= row[static_cast<std::size_t>(x)];
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(floor_xor_of_a_ball_rectangle);

// One byte read from a page.
void floor_read_of_a_byte(benchmark::State& run) {
  static Page page{};
  std::size_t at = 0;
  for (auto _ : run) {
    benchmark::DoNotOptimize(page[at]);
    at = (at + 641) % page.size();
  }
}
BENCHMARK(floor_read_of_a_byte);

// The pocket's fill on a plain page of bytes: the circle drawn by the machine, then filled
// with a stack of pixels, four neighbours each, up to the border's colour.
void floor_fill_of_a_pocket(benchmark::State& run) {
  Board board;
  Screen& screen = board.machine->screen;
  screen.clear_screen();
  screen.draw_circle(35, 20, 11, 8);
  static Page drawn{}, page{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < 80; ++x) {
      drawn[static_cast<std::size_t>(y * kScreenWidth + x)] = static_cast<std::uint8_t>(
          screen.read_pixel(static_cast<float>(x), static_cast<float>(y)));
    }
  }
  std::vector<int> stack;
  stack.reserve(4096);
  for (auto _ : run) {
    run.PauseTiming();
    page = drawn;
    run.ResumeTiming();
    stack.assign(1, 16 * kScreenWidth + 30);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      auto& pixel = page[static_cast<std::size_t>(at)];
      if (pixel == 8 || pixel == 12) continue;
      pixel = 12;
      const int x = at % kScreenWidth;
      if (x > 0) stack.push_back(at - 1);
      if (x < kScreenWidth - 1) stack.push_back(at + 1);
      if (at >= kScreenWidth) stack.push_back(at - kScreenWidth);
      if (at < kScreenWidth * (kScreenHeight - 1)) stack.push_back(at + kScreenWidth);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(floor_fill_of_a_pocket);

// Clearing a whole page, which composing the images does six times.
void floor_clear_of_a_page(benchmark::State& run) {
  static Page page{};
  for (auto _ : run) {
    page.fill(0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(floor_clear_of_a_page);

}  // namespace
}  // namespace nailfall

BENCHMARK_MAIN();
